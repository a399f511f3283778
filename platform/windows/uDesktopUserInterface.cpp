// The Windows build runs with the headless user interface for now: no desktop interface is offered, and the
// caller keeps its headless one.
#include "platform/uUserInterface.h"

namespace zel::platform {

std::unique_ptr<TUserInterface> CreateDesktopUserInterface(TMainLoop& /*loop*/, TDesktopOptions /*options*/) {
  return nullptr;
}

}  // namespace zel::platform
