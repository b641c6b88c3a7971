#include "virtualdub/config_dialog.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "engine/settings/filter_config.h"
#include "engine/settings/setting_table.h"
#include "virtualdub/resources/resource_ids.h"

namespace {

// One slider and the label beside it, bound to one field of the record;
// the slider's ranges are the field's entry in the settings table.
struct SliderBinding {
    int sliderId;
    int labelId;
    int fieldIndex;  // storage order in FilterConfig
};

// Every operation visits the sliders in this order, which is the order of
// the rows in the dialog, not the order of their ids.
constexpr SliderBinding kSliders[] = {
    {IDC_DETECTION_SLIDER, IDC_DETECTION_VALUE, 0},
    {IDC_SMOOTHING_SLIDER, IDC_SMOOTHING_VALUE, 1},
    {IDC_RANGE_SLIDER, IDC_RANGE_VALUE, 2},
    {IDC_THRESHOLD_SLIDER, IDC_THRESHOLD_VALUE, 3},
    {IDC_AMOUNT_SLIDER, IDC_AMOUNT_VALUE, 4},
};

// Clearing "Allow larger diameters" lowers both diameters to this.
constexpr std::int32_t kSmallDiameterLimit = settingTable[0].dialogMax;
constexpr DWORD kPathCapacity = 261;
constexpr char kHelpFileName[] = "Pelk.txt";
constexpr char kHostPluginsHelp[] = "plugins\\Pelk.txt";
constexpr char kHelpMissingText[] =
    "Cannot open \"Pelk.txt\". Please check that it is located in the VirtualDub's "
    "\"plugins\" folder!";

// The one open dialog: the host opens a single modal settings dialog at a
// time, and the dialog procedure has no other place to find its instance.
FilterActivation* dialogActivation = nullptr;
FilterConfig* dialogConfig = nullptr;
FilterConfig savedConfig{};

void SetValueLabel(HWND dialog, int labelId, std::int32_t value) {
    SetDlgItemTextA(dialog, labelId, std::to_string(value).c_str());
}

void RedoPreview(const FilterActivation* activation) {
    if (activation->ifp != nullptr) {
        activation->ifp->RedoFrame();
    }
}

void SetCheckBox(HWND dialog, int id, std::int32_t value) {
    CheckDlgButton(dialog, id, value != 0 ? BST_CHECKED : BST_UNCHECKED);
}

std::int32_t CheckBoxValue(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

void RefreshControls(HWND dialog, const FilterActivation* activation, const FilterConfig* config) {
    for (const SliderBinding& slider : kSliders) {
        const SettingInfo& setting = settingTable[slider.fieldIndex];
        std::int32_t maximum =
            config->allowLarger != 0 ? setting.dialogMaxLarger : setting.dialogMax;
        SendDlgItemMessageA(dialog, slider.sliderId, TBM_SETRANGE, TRUE,
                            MAKELPARAM(setting.dialogMin, maximum));
    }
    for (const SliderBinding& slider : kSliders) {
        std::int32_t value = ConfigField(*config, slider.fieldIndex);
        // The trackbar shows an out-of-range value at its nearer end; the
        // label keeps showing what is stored.
        SendDlgItemMessageA(dialog, slider.sliderId, TBM_SETPOS, TRUE, static_cast<LPARAM>(value));
        SetValueLabel(dialog, slider.labelId, value);
    }
    SetCheckBox(dialog, IDC_DEBUG_MODE, config->debugMode);
    SetCheckBox(dialog, IDC_BYPASS, config->bypass);
    SetCheckBox(dialog, IDC_ALLOW_LARGER, config->allowLarger);
    RedoPreview(activation);
}

// Writes into `path` the folder of `module`'s file, final backslash
// included, followed by `relativeName`. False when the file name cannot be
// read whole, holds no backslash, or the result does not fit.
bool ComposeBesideModule(HMODULE module, const char* relativeName, char (&path)[kPathCapacity]) {
    DWORD length = GetModuleFileNameA(module, path, kPathCapacity);
    if (length == 0 || length >= kPathCapacity) {
        return false;  // unreadable, or cut short to fit the buffer
    }
    path[length] = '\0';
    const char* lastBackslash = std::strrchr(path, '\\');
    if (lastBackslash == nullptr) {
        return false;
    }
    std::size_t folderLength = static_cast<std::size_t>(lastBackslash - path) + 1;
    std::size_t nameLength = std::strlen(relativeName);
    if (folderLength + nameLength >= kPathCapacity) {
        return false;
    }
    std::memcpy(path + folderLength, relativeName, nameLength + 1);
    return true;
}

bool IsExistingFile(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Finds the help file: first in the host's "plugins" folder, then beside
// this module, because 64-bit hosts keep their filters in "plugins64".
// False when neither place holds it or neither path can be composed.
bool FindHelpFile(HMODULE filterModule, char (&path)[kPathCapacity]) {
    if (ComposeBesideModule(nullptr, kHostPluginsHelp, path) && IsExistingFile(path)) {
        return true;
    }
    return ComposeBesideModule(filterModule, kHelpFileName, path) && IsExistingFile(path);
}

void OpenHelpFile(HWND dialog) {
    char path[kPathCapacity];
    HMODULE filterModule = dialogActivation->filter->module->hInstModule;
    if (FindHelpFile(filterModule, path)) {
        HINSTANCE result = ShellExecuteA(dialog, "open", path, nullptr, nullptr, SW_SHOW);
        if (reinterpret_cast<UINT_PTR>(result) > 32) {
            return;
        }
    }
    MessageBoxA(dialog, kHelpMissingText, "Pelk", MB_ICONERROR);
}

void OnAllowLargerClicked(HWND dialog, FilterConfig* config) {
    if (CheckBoxValue(dialog, IDC_ALLOW_LARGER) == 1) {
        config->allowLarger = 1;
        return;
    }
    config->allowLarger = 0;
    if (config->detectionDiameter > kSmallDiameterLimit) {
        config->detectionDiameter = kSmallDiameterLimit;
    }
    if (config->smoothingDiameter > kSmallDiameterLimit) {
        config->smoothingDiameter = kSmallDiameterLimit;
    }
}

void OnCommand(HWND dialog, int commandId) {
    FilterConfig* config = dialogConfig;
    IFilterPreview* preview = dialogActivation->ifp;
    switch (commandId) {
    case IDOK:
        config->debugMode = 0;
        config->bypass = 0;
        EndDialog(dialog, 0);
        return;
    case IDCANCEL:
        *config = savedConfig;
        EndDialog(dialog, 1);
        return;
    case IDHELP:
    case IDC_HELP_BUTTON:
        OpenHelpFile(dialog);
        return;
    case IDC_PREVIEW_BUTTON:
        if (preview != nullptr) {
            preview->Toggle(GetDlgItem(dialog, IDC_PREVIEW_BUTTON));
        }
        return;
    case IDC_DEBUG_MODE:
        config->debugMode = CheckBoxValue(dialog, IDC_DEBUG_MODE);
        break;
    case IDC_BYPASS:
        config->bypass = CheckBoxValue(dialog, IDC_BYPASS);
        break;
    case IDC_ALLOW_LARGER:
        OnAllowLargerClicked(dialog, config);
        break;
    default:
        return;
    }
    RefreshControls(dialog, dialogActivation, config);
}

void OnSliderMoved(HWND dialog, HWND sender) {
    LRESULT position = SendMessageA(sender, TBM_GETPOS, 0, 0);
    for (const SliderBinding& slider : kSliders) {
        if (sender == GetDlgItem(dialog, slider.sliderId)) {
            ConfigField(*dialogConfig, slider.fieldIndex) = static_cast<std::int32_t>(position);
            break;
        }
    }
    RefreshControls(dialog, dialogActivation, dialogConfig);
}

void OnInitDialog(HWND dialog, FilterActivation* activation) {
    FilterConfig* config = static_cast<FilterConfig*>(activation->filter_data);
    savedConfig = *config;
    dialogActivation = activation;
    dialogConfig = config;
    RefreshControls(dialog, activation, config);
    if (activation->ifp != nullptr) {
        activation->ifp->InitButton(GetDlgItem(dialog, IDC_PREVIEW_BUTTON));
    }
}

INT_PTR CALLBACK ConfigDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog, reinterpret_cast<FilterActivation*>(lParam));
        return TRUE;  // the dialog manager focuses the first slider
    case WM_CLOSE:
        // The close box keeps every edit, unlike Cancel.
        EndDialog(dialog, 1);
        return TRUE;
    case WM_COMMAND:
        OnCommand(dialog, LOWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        OnSliderMoved(dialog, reinterpret_cast<HWND>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int ConfigProc(FilterActivation* activation, const FilterFunctions*, HWND owner) {
    HINSTANCE module = activation->filter->module->hInstModule;
    return static_cast<int>(DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_PELK_SETTINGS), owner,
                                            ConfigDialog, reinterpret_cast<LPARAM>(activation)));
}
