// Prints the filter's settings table, one tab-separated line per setting:
// option, kind, default, engine range, dialog range, help. The Kdenlive
// effect description is checked against it.
#include <cstdio>

#include "engine/settings/setting_table.h"

int main() {
    for (const SettingInfo& setting : settingTable) {
        std::printf("%s\t%s\t%d\t%d\t%d\t%d\t%d\t%s\n", setting.option,
                    setting.kind == SettingKind::Number ? "number" : "switch",
                    static_cast<int>(setting.defaultValue), static_cast<int>(setting.engineMin),
                    static_cast<int>(setting.engineMax), static_cast<int>(setting.dialogMin),
                    static_cast<int>(setting.dialogMax), setting.help);
    }
    return 0;
}
