/*
 * Finds a WebView2 runtime and starts environment creation from it. start_environment first tries
 * WebView2Loader.dll in the executable's own folder and moves on only when that path yields
 * kNotFound, whether because the library would not load, lacked its export, or reported it itself.
 * The installed runtime is then located through the updater's registry value, machine-wide before
 * per-user. The internal entry of the first client library from runtime_client_paths that exists
 * and exports it is called.
 */
#include "shell/win32/webview2/runtime_loader.h"

#include <optional>

#include "platform/windows/handles.h"

namespace vorlix::webview2 {

namespace {

#if defined(__aarch64__) || defined(_M_ARM64)
// The client library lives in a subfolder named for the architecture, and only one matching this
// process's own can load into it.
constexpr const wchar_t* kArchFolder = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
constexpr const wchar_t* kArchFolder = L"x64";
#else
constexpr const wchar_t* kArchFolder = L"x86";
#endif

// The runtime's updater registration; it writes the 32-bit registry view.
constexpr const wchar_t* kRuntimeClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// This one code means nothing usable was found, and start_environment treats it as the signal to
// try the next source; any other failure stops the search.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

bool file_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Directories are excluded, so a folder bearing the library's name does not count as the file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring program_folder() {
  // Starts at MAX_PATH and doubles while GetModuleFileNameW fills the whole buffer, which is how
  // it reports truncation; a 300-character path fails at 260 and fits at 520.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // On failure the empty result makes start_environment skip the local loader and go straight to
    // the installed runtime.
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  // Keeps everything before the last separator, so C:\Apps\x.exe gives C:\Apps; a bare name with
  // no separator gives empty.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Loaded by full path only, so no other folder on the search path can stand
// in for it; its own dependencies resolve from its folder.
template <class Function>
Function load_export(const std::wstring& library, const char* name) {
  HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(module, name);
  // On a missing export the module is freed and the null proc is returned, so the caller sees
  // nullptr.
  if (proc == nullptr) FreeLibrary(module);
  // Otherwise kept loaded for the life of the process: the environment lives in it.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

std::optional<std::wstring> registered_runtime_folder(HKEY root) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, kRuntimeClientState, 0, KEY_READ | KEY_WOW64_32KEY, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const win::UniqueKey key(opened);
  DWORD bytes = 0;
  // The first call only asks for the size in bytes, terminator included; a value shorter than one
  // wchar_t counts as absent.
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring folder(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, folder.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts at the first null, dropping the stored terminator: C:\rt reports 12 bytes, the buffer
  // holds 6 wchar_t, and this leaves 5.
  folder.resize(wcsnlen(folder.c_str(), folder.size()));
  if (folder.empty()) return std::nullopt;
  return folder;
}

HRESULT start_from_loader(const std::wstring& loader, const std::wstring& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  auto create = load_export<CreateCoreWebView2EnvironmentWithOptionsFn>(
      loader, "CreateCoreWebView2EnvironmentWithOptions");
  if (create == nullptr) return kNotFound;
  // An empty user data folder is passed as null rather than as an empty string.
  return create(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), options,
                handler);
}

HRESULT start_from_installed_runtime(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // HKEY_LOCAL_MACHINE is read first, so a machine-wide registration wins over a per-user one; a
  // root whose folder yields no usable library falls through to the next.
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto folder = registered_runtime_folder(root);
    if (!folder) continue;
    for (const std::wstring& client : runtime_client_paths(*folder)) {
      if (!file_exists(client)) continue;
      auto create = load_export<CreateWebViewEnvironmentWithOptionsInternalFn>(
          client, "CreateWebViewEnvironmentWithOptionsInternal");
      // A library lacking the export is skipped; the first one that has it decides the result,
      // success or failure, and no later path is tried.
      if (create == nullptr) continue;
      // true: join a running browser process of the same folder; 0: the
      // installed (evergreen) runtime.
      return create(true, 0, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), options,
                    handler);
    }
  }
  return kNotFound;
}

}  // namespace

std::vector<std::wstring> runtime_client_paths(const std::wstring& runtime_folder) {
  std::wstring base = runtime_folder;
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  const std::wstring tail = std::wstring(L"\\") + kArchFolder + L"\\EmbeddedBrowserWebView.dll";
  return {base + tail, base + L"\\EBWebView" + tail};
}

HRESULT start_environment(const std::wstring& user_data_folder,
                          ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::wstring folder = program_folder();
  if (!folder.empty()) {
    const std::wstring loader = folder + L"\\WebView2Loader.dll";
    if (file_exists(loader)) {
      const HRESULT result = start_from_loader(loader, user_data_folder, options, handler);
      // A loader that cannot be used (another architecture, say) leaves the
      // installed runtime to try.
      if (result != kNotFound) return result;
    }
  }
  return start_from_installed_runtime(user_data_folder, options, handler);
}

}  // namespace vorlix::webview2
