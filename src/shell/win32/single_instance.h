#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/handles.h"
#include "platform/windows/win32.h"

namespace vorlix {

using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// One running instance per user session. The first start owns the mutex
// "<identifier>-sim" and a message window of the class "<identifier>-sic"
// named "<identifier>-siw"; a later start hands its arguments and working
// directory to that window and ends.
class SingleInstance {
 public:
  enum class Outcome { first, handed_over };
  struct Claim {
    Outcome outcome = Outcome::first;
    std::unique_ptr<SingleInstance> guard;  // first: keeps the claim for the run
    std::optional<std::string> error;
  };
  static Claim claim(std::string_view identifier, const std::vector<std::string>& args,
                     const std::string& cwd);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Hand-overs that arrive before this (while the shell sets itself up) wait
  // and are delivered here, in order; later ones as soon as the sender has
  // been let go.
  void set_handler(SecondInstanceHandler handler);

 private:
  SingleInstance() = default;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  void received(const COPYDATASTRUCT& data);
  void deliver();

  win::UniqueHandle mutex_;
  std::wstring class_name_;
  HWND window_ = nullptr;
  SecondInstanceHandler handler_;
  struct HandOver {
    std::vector<std::string> args;
    std::string cwd;
  };
  std::vector<HandOver> waiting_;
};

// The hand-over message: arguments and working directory as JSON text.
// nullopt when the payload is not one (wrong tag, not JSON, wrong shape).
inline constexpr ULONG_PTR kHandOverTag = 0x56524831;  // "VRH1"
std::string hand_over_payload(const std::vector<std::string>& args, const std::string& cwd);
std::optional<std::pair<std::vector<std::string>, std::string>> parse_hand_over(
    std::string_view payload);

}  // namespace vorlix
