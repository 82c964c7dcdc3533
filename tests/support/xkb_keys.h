#pragma once

// What XKB holds of a keyboard device's keys, for comparing keymaps.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace vorlix {

enum class Keycodes { all, with_symbols };

// Each keycode's symbols with their levels and key types, actions, behaviour,
// explicit parts, modifiers and virtual modifiers, a line a keycode.
inline std::map<int, std::string> device_keys(Display* d, unsigned device,
                                              Keycodes which = Keycodes::all) {
  XkbDescPtr x = XkbGetMap(d, XkbAllMapComponentsMask, device);
  std::map<int, std::string> keys;
  if (x == nullptr) return keys;
  XkbGetNames(d, XkbKeyTypeNamesMask, x);
  for (int code = x->min_key_code; code <= x->max_key_code; ++code) {
    if (which == Keycodes::with_symbols && XkbKeyNumSyms(x, code) == 0) continue;
    const XkbSymMapRec& m = x->map->key_sym_map[code];
    std::string key;
    for (int g = 0; g < XkbKeyNumGroups(x, code); ++g) {
      const Atom name = x->map->types[m.kt_index[g]].name;
      char* type = name != None ? XGetAtomName(d, name) : nullptr;
      key += std::string(" t") + (type != nullptr ? type : "?");
      if (type != nullptr) XFree(type);
    }
    key += " g" + std::to_string(m.group_info) + " w" + std::to_string(m.width);
    for (int i = 0; i < XkbKeyNumSyms(x, code); ++i)
      key += " " + std::to_string(XkbKeySymsPtr(x, code)[i]);
    for (int i = 0; i < XkbKeyNumActions(x, code); ++i) {
      const XkbAction& a = XkbKeyActionsPtr(x, code)[i];
      key += " a";
      for (unsigned char b : a.any.data) key += std::to_string(a.type) + "." + std::to_string(b);
    }
    key += " b" + std::to_string(x->server->behaviors[code].type) + " e" +
           std::to_string(x->server->c_explicit[code]) + " m" +
           std::to_string(x->map->modmap[code]) + " v" + std::to_string(x->server->vmodmap[code]);
    keys[code] = key;
  }
  XkbFreeKeyboard(x, 0, True);
  return keys;
}

// The keycodes whose lines differ between two of the above, with both lines;
// empty when they are equal.
inline std::string key_differences(const std::map<int, std::string>& a,
                                   const std::map<int, std::string>& b) {
  std::string out;
  for (const auto& [code, key] : a) {
    const auto it = b.find(code);
    if (it == b.end() || it->second != key) {
      out += std::to_string(code) + ":" + key + "\n  ->" + (it == b.end() ? " none" : it->second) +
             "\n";
    }
  }
  for (const auto& [code, key] : b) {
    if (!a.contains(code)) out += std::to_string(code) + ": none\n  ->" + key + "\n";
  }
  return out;
}

// The id of the input device called `name`; -1 when there is none.
inline int device_named(Display* d, const std::string& name) {
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
  int id = -1;
  for (int i = 0; i < count; ++i) {
    if (name == devices[i].name) id = devices[i].deviceid;
  }
  XIFreeDeviceInfo(devices);
  return id;
}

// A shell command's exit status.
inline int run_command(const std::string& command) { return std::system(command.c_str()); }

// A keyboard device's keymap, saved now and loaded back at the end.
class SavedKeymap {
 public:
  explicit SavedKeymap(int device)
      : device_(std::to_string(device)),
        file_(std::filesystem::temp_directory_path() /
              ("vorlix-keymap-" + std::to_string(getpid()) + "-" + device_ + ".xkb")) {
    saved_ = run_command("xkbcomp -w 0 -i " + device_ + " \"$DISPLAY\" " + file_.string()) == 0;
  }
  ~SavedKeymap() {
    if (saved_) run_command("xkbcomp -w 0 -i " + device_ + " " + file_.string() + " \"$DISPLAY\"");
    std::filesystem::remove(file_);
  }
  SavedKeymap(const SavedKeymap&) = delete;
  SavedKeymap& operator=(const SavedKeymap&) = delete;
  bool saved() const { return saved_; }

 private:
  std::string device_;
  std::filesystem::path file_;
  bool saved_ = false;
};

}  // namespace vorlix
