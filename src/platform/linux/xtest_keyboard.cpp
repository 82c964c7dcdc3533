#include "platform/linux/xtest_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>

#include "platform/linux/x11_handles.h"

namespace vorlix {
namespace {

struct DeviceInfoFreer {
  void operator()(XIDeviceInfo* info) const { XIFreeDeviceInfo(info); }
  void operator()(XkbDeviceInfoPtr info) const {
    XkbFreeDeviceInfo(info, XkbXI_AllDeviceFeaturesMask, True);
  }
};

bool is_xtest_device(Display* d, int device, Atom xtest_property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XIGetProperty(d, device, xtest_property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                    &after, &data) != Success) {
    return false;
  }
  XPtr<unsigned char> owned(data);
  return data != nullptr && items > 0 && format == 8 && data[0] != 0;
}

}  // namespace

std::optional<unsigned> xtest_keyboard(Display* d) {
  int opcode = 0, event_base = 0, error_base = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event_base, &error_base)) {
    return XkbUseCoreKbd;
  }
  int major = 2, minor = 0;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2) return XkbUseCoreKbd;
  const Atom xtest_property = XInternAtom(d, "XTEST Device", True);
  if (xtest_property == None) return std::nullopt;
  // The X server names the device that stands for the core keyboard.
  const std::unique_ptr<XkbDeviceInfoRec, DeviceInfoFreer> core(
      XkbGetDeviceInfo(d, 0, XkbUseCoreKbd, 0, 0));
  if (!core) return std::nullopt;
  const int core_keyboard = core->device_spec;
  int count = 0;
  const std::unique_ptr<XIDeviceInfo, DeviceInfoFreer> devices(
      XIQueryDevice(d, XIAllDevices, &count));
  if (!devices) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    const XIDeviceInfo& device = devices.get()[i];
    if (device.use == XISlaveKeyboard && device.attachment == core_keyboard &&
        is_xtest_device(d, device.deviceid, xtest_property)) {
      return static_cast<unsigned>(device.deviceid);
    }
  }
  return std::nullopt;
}

}  // namespace vorlix
