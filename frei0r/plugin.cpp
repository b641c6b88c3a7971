// The frei0r 1.2 filter entry points. Hosts call them from C; nothing here
// lets an exception or a bad argument through.
extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "engine/analysis/auto_settings.h"
#include "engine/settings/filter_config.h"
#include "engine/analysis/noise_estimate.h"
#include "engine/host/shared_pool_hold.h"
#include "engine/host/work_tables_hold.h"
#include "engine/settings/preset_table.h"
#include "engine/settings/setting_table.h"
#include "engine/threads/shared_pool.h"
#include "frei0r/parameters.h"
#include "frei0r/pixels.h"

namespace {

// Everything a frame needs is allocated here, once, so that updates never
// allocate (but for the shared pool's start at the first frame, and the noise
// estimate at the first frame after the preset "auto"). The host
// keeps one thread at a time inside an instance; instances filter on the
// process's one worker pool.
struct PluginInstance {
    // Let go of in the reverse order: the last instance's workers end before
    // the tables they read go.
    WorkTablesHold tables;
    SharedPoolHold pool;
    int width = 0;
    int height = 0;
    FilterConfig config{};
    const char* presetName = ""; // the last preset applied: a preset table name or "auto"
    // "auto" was given and the next frame's noise is still to be measured;
    // the numbers the host gives meanwhile stay, as they would after a preset.
    bool measurePending = false;
    bool givenAfterAuto[kConfigFieldCount] = {};
    // What "auto" chose at its first frame, set again when the host gives the
    // name again (MLT gives every parameter on every frame).
    bool autoMeasured = false;
    FilterConfig autoChoice{};
    std::vector<std::uint32_t> source;    // the input frame, in the engine's byte order
    std::vector<std::uint32_t> filtered;  // the engine's output
};

// The frame sizes the engine's 32-bit widths, heights and offsets hold.
bool SizeFits(unsigned int width, unsigned int height) {
    constexpr unsigned int limit = std::numeric_limits<std::int32_t>::max() / 4;
    return width > 0 && height > 0 && width <= limit && height <= limit;
}

PluginInstance* MakeInstance(unsigned int width, unsigned int height) {
    try {
        auto instance = std::make_unique<PluginInstance>();
        instance->width = static_cast<int>(width);
        instance->height = static_cast<int>(height);
        SetDefaultConfig(instance->config);
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        instance->source.resize(pixels);
        instance->filtered.resize(pixels);
        return instance.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

extern "C" {

int f0r_init() { return 1; }

// A host that unloads the plugin with instances left gets no thread of ours
// left behind either.
void f0r_deinit() { StopSharedPool(); }

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = "pelk";
    info->author = "The Pelk developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = PELK_VERSION_MAJOR;
    info->minor_version = PELK_VERSION_MINOR;
    info->num_params = kFrei0rPluginParameterCount;
    info->explanation =
        "Adaptive noise reduction: smooths each pixel with the mean or the median of a disc "
        "that shrinks where the picture has detail.";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    if (info == nullptr || param_index < 0 || param_index >= kFrei0rPluginParameterCount) return;
    if (param_index == kFrei0rPresetParameter) {
        info->name = "preset";
        info->type = F0R_PARAM_STRING;
        info->explanation = PresetExplanation();
        return;
    }
    const Frei0rParameter& parameter = Frei0rParameterAt(param_index);
    info->name = parameter.name;
    info->type = parameter.type;
    info->explanation = settingTable[parameter.settingIndex].help;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (!SizeFits(width, height)) return nullptr;
    PluginInstance* instance = MakeInstance(width, height);
    if (instance != nullptr && !instance->tables.Ready()) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void f0r_destruct(f0r_instance_t instance) {
    delete static_cast<PluginInstance*>(instance);
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr || param_index < 0 ||
        param_index >= kFrei0rPluginParameterCount) {
        return;
    }
    PluginInstance& self = *static_cast<PluginInstance*>(instance);
    if (param_index == kFrei0rPresetParameter) {
        const char* name = *static_cast<const f0r_param_string*>(param);
        const PresetChoice choice = LookUpPreset(name);
        if (!choice.known) return;
        if (choice.measures) {
            // Given again, as hosts that set every parameter on every frame
            // do, it keeps what the first frame chose: one setting per clip.
            if (std::strcmp(self.presetName, kAutoPresetName) != 0) {
                self.measurePending = true;
                self.autoMeasured = false;
                for (bool& given : self.givenAfterAuto) given = false;
            } else if (self.autoMeasured) {
                ApplyNumbers(self.autoChoice, self.config);
            }
            self.presetName = kAutoPresetName;
            return;
        }
        ApplyNumbers(choice.config, self.config);
        self.presetName = FindPreset(name)->name;
        self.measurePending = false;
        return;
    }
    const Frei0rParameter& parameter = Frei0rParameterAt(param_index);
    FilterConfig& config = self.config;
    ConfigField(config, parameter.settingIndex) =
        SettingFromParameter(parameter, *static_cast<const double*>(param));
    self.givenAfterAuto[parameter.settingIndex] = true;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr || param == nullptr || param_index < 0 ||
        param_index >= kFrei0rPluginParameterCount) {
        return;
    }
    if (param_index == kFrei0rPresetParameter) {
        // frei0r's string type is not const; hosts only read what they get.
        *static_cast<f0r_param_string*>(param) =
            const_cast<char*>(static_cast<const PluginInstance*>(instance)->presetName);
        return;
    }
    const Frei0rParameter& parameter = Frei0rParameterAt(param_index);
    const FilterConfig& config = static_cast<const PluginInstance*>(instance)->config;
    *static_cast<double*>(param) =
        ParameterFromSetting(parameter, ConfigField(config, parameter.settingIndex));
}

void f0r_update(f0r_instance_t instance, double /*time*/, const std::uint32_t* inframe,
                std::uint32_t* outframe) {
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    PluginInstance& self = *static_cast<PluginInstance*>(instance);
    const std::size_t pixels = self.source.size();
    // The whole input is copied before any output is written, so the host may
    // pass one buffer as both frames.
    RgbaToEngine(inframe, self.source.data(), pixels);
    const FrameView source = MakeFrameView(self.source.data(), self.width, self.height);
    if (self.measurePending) {
        // The one update that allocates: the estimate's planes, once per clip.
        // Out of memory, the numbers stay as they were.
        try {
            FilterConfig chosen = AutoSettings(EstimateNoise(source));
            for (int field = 0; field < kConfigFieldCount; ++field) {
                if (self.givenAfterAuto[field]) {
                    ConfigField(chosen, field) = ConfigField(self.config, field);
                }
            }
            self.autoChoice = chosen;
            self.autoMeasured = true;
            ApplyNumbers(chosen, self.config);
        } catch (const std::exception&) {
        }
        self.measurePending = false;
    }
    const FrameView output = MakeFrameView(self.filtered.data(), self.width, self.height);
    // PELK_THREADS counts when the pool starts: at the first frame, and again
    // at the first after the last instance ended.
    FilterWithSharedPool(source, output, self.config, EnvironmentThreadCount(AutoThreadCount()));
    EngineToRgba(self.filtered.data(), inframe, outframe, pixels);
}

void f0r_update2(f0r_instance_t instance, double time, const std::uint32_t* inframe1,
                 const std::uint32_t* /*inframe2*/, const std::uint32_t* /*inframe3*/,
                 std::uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
