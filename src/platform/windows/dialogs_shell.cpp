// File dialogs as the shell's IFileOpenDialog and IFileSaveDialog. Each is shown from a task
// of the user-interface thread after the caller has returned; while it is up, its own message
// loop keeps the program's windows and the tray served.

#include "platform/file_dialog.h"

#include "platform/windows/text.h"
#include "shell/app.h"

#include <memory>
#include <utility>

#include <objbase.h>
#include <shobjidl.h>

namespace platform {

namespace {

using windows::narrow;
using windows::wide;

template<typename T>
struct Released {
    T* pointer { nullptr };
    ~Released()
    {
        if (pointer)
            pointer->Release();
    }
};

std::wstring filter_pattern(const FileFilter& filter)
{
    std::wstring pattern;
    for (const auto& extension : filter.extensions) {
        if (!pattern.empty())
            pattern += L';';
        pattern += extension == "*" ? L"*.*" : L"*." + wide(extension);
    }
    return pattern.empty() ? L"*.*" : pattern;
}

Released<IShellItem> shell_item(const std::wstring& path)
{
    Released<IShellItem> item;
    if (FAILED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_PPV_ARGS(&item.pointer))))
        item.pointer = nullptr;
    return item;
}

bool is_folder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The default path: a folder opens there; a file's folder opens with the file's name filled
// in (for an open dialog only when the file is there).
void apply_default_path(IFileDialog& dialog, const std::string& default_path, bool saving)
{
    std::wstring path = wide(default_path);
    if (is_folder(path)) {
        if (auto folder = shell_item(path); folder.pointer)
            dialog.SetFolder(folder.pointer);
        return;
    }
    auto separator = path.find_last_of(L"\\/");
    std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    if (separator != std::wstring::npos && is_folder(path.substr(0, separator + 1))) {
        if (auto folder = shell_item(path.substr(0, separator + 1)); folder.pointer)
            dialog.SetFolder(folder.pointer);
    }
    if (saving || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        dialog.SetFileName(name.c_str());
}

// The chosen path, nothing when the user cancelled.
Result<std::optional<std::string>> run_dialog(const DialogOptions& options, bool saving)
{
    Released<IFileDialog> dialog;
    HRESULT result = CoCreateInstance(saving ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
        saving ? __uuidof(IFileSaveDialog) : __uuidof(IFileOpenDialog), reinterpret_cast<void**>(&dialog.pointer));
    if (FAILED(result))
        return windows::system_error(static_cast<unsigned long>(result)).prefixed("The file dialog could not be opened: ");
    FILEOPENDIALOGOPTIONS flags = 0;
    dialog.pointer->GetOptions(&flags);
    flags |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (saving)
        flags |= FOS_OVERWRITEPROMPT;
    else if (options.directory)
        flags |= FOS_PICKFOLDERS;
    else
        flags |= FOS_FILEMUSTEXIST;
    dialog.pointer->SetOptions(flags);
    if (options.title)
        dialog.pointer->SetTitle(wide(*options.title).c_str());

    std::vector<std::wstring> texts;
    std::vector<COMDLG_FILTERSPEC> file_types;
    if (saving || !options.directory) {
        texts.reserve(options.filters.size() * 2);
        for (const auto& filter : options.filters) {
            texts.push_back(wide(filter.name));
            texts.push_back(filter_pattern(filter));
        }
        for (std::size_t index = 0; index < texts.size(); index += 2)
            file_types.push_back(COMDLG_FILTERSPEC { texts[index].c_str(), texts[index + 1].c_str() });
        if (!file_types.empty())
            dialog.pointer->SetFileTypes(UINT(file_types.size()), file_types.data());
    }
    if (options.default_path && !options.default_path->empty())
        apply_default_path(*dialog.pointer, *options.default_path, saving);

    result = dialog.pointer->Show(GetActiveWindow());
    if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED))
        return std::nullopt;
    if (FAILED(result))
        return windows::system_error(static_cast<unsigned long>(result)).prefixed("The file dialog failed: ");
    Released<IShellItem> chosen;
    wchar_t* path = nullptr;
    if (FAILED(result = dialog.pointer->GetResult(&chosen.pointer))
        || FAILED(result = chosen.pointer->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        return std::nullopt; // a place that is not a file: the page can only use paths
    std::string text = narrow(path);
    CoTaskMemFree(path);
    return text;
}

}

void show_file_dialog(const AppHandle& app, DialogOptions options, FileDialogKind kind, std::function<void(DialogChoice)> done)
{
    app.run_on_ui([options = std::move(options), saving = kind == FileDialogKind::Save, done = std::move(done)] {
        HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        auto chosen = run_dialog(options, saving);
        if (SUCCEEDED(initialised))
            CoUninitialize();
        done(std::move(chosen));
    });
}

}
