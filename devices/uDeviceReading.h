// The device reader the programs use: opens the weighing module and the printers where the data is needed.
#pragma once
#include <memory>

#include "devices/uDeviceData.h"
#include "platform/uDriveMap.h"

namespace zel {

std::unique_ptr<TDeviceReader> CreateDeviceReader(const platform::TPortMap& ports);

}  // namespace zel
