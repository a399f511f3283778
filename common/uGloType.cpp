// Storage of the process-wide records.
#include "common/uGloType.h"

namespace zel {
TDeviceData DeviceData;
}
