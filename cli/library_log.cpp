/*
 * Takes over FFmpeg's log callback and keeps two messages for later: the latest error and the
 * first sign of damaged input. KeepMessage sorts each message by its level and by the kind of
 * object that logged it. Both strings are shared under logMutex, because FFmpeg may log from its
 * own threads.
 */
#include "cli/library_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::mutex logMutex;
std::string lastError;
std::string damageReport;

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// "name: message", the name the logging object's class gives itself.
std::string MessageOf(void* object, const char* format, va_list arguments) {
    // Longer messages are cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string message = Trimmed(text);
    // By FFmpeg's convention an object that logs starts with a pointer to its AVClass, which is
    // null if it has none.
    const AVClass* objectClass = object ? *static_cast<AVClass**>(object) : nullptr;
    if (objectClass && objectClass->item_name) {
        message = std::string(objectClass->item_name(object)) + ": " + message;
    }
    return message;
}

// Decoders and encoders share one class and tell themselves apart by a callback.
AVClassCategory CategoryOf(void* object) {
    const AVClass* objectClass = object ? *static_cast<AVClass**>(object) : nullptr;
    if (!objectClass) return AV_CLASS_CATEGORY_NA;
    return objectClass->get_category ? objectClass->get_category(object) : objectClass->category;
}

void KeepMessage(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    const AVClassCategory category = CategoryOf(object);
    const bool damage = category == AV_CLASS_CATEGORY_DEMUXER ||
                        (category == AV_CLASS_CATEGORY_DECODER && level <= AV_LOG_ERROR);
    // Of the warnings only a demuxer's gets past this line; a decoder has to log an error to count
    // as damage.
    if (!damage && level > AV_LOG_ERROR) return;
    std::string message = MessageOf(object, format, arguments);
    if (message.empty()) return;
    std::lock_guard<std::mutex> lock(logMutex);
    if (level <= AV_LOG_ERROR) lastError = message;
    // Later damage is dropped until TakeInputDamageReport empties the string, while lastError is
    // replaced each time.
    if (damage && damageReport.empty()) damageReport = message;
}

} // namespace

void CaptureLibraryLog() { av_log_set_callback(KeepMessage); }

std::string LastLibraryError() {
    std::lock_guard<std::mutex> lock(logMutex);
    return lastError;
}

std::string TakeInputDamageReport() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string report;
    report.swap(damageReport);
    return report;
}
