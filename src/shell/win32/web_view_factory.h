#pragma once

#include "shell/win32/web_view.h"

namespace vorlix {

// The web views of this build: the real engine, or the test stand-in (the
// build links exactly one implementation).
WebViewFactory make_web_view_factory();

}  // namespace vorlix
