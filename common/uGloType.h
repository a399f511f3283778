// Shared records: the terminal's identity and device data, filled once at start-up and read-only afterwards.
#pragma once
#include <string>

namespace zel {

struct TDeviceData {
  std::string SN;             // weighing module serial number: the terminal's identity
  std::string FullValue;      // full-scale value
  std::string FullType;       // grade
  std::string AdGravity;      // gravity at the place of calibration, "%.4f"
  std::string ApGravity;      // gravity at the place of use, "%.4f"
  std::string LabPrtVersion;
  std::string LabPrtMileage;
  std::string LabPrtLevel;
  std::string LabPrtConc;
  std::string LabPrtSpeed;
  std::string PosPrtVersion;
};

// The process-wide device data. Written only during start-up (agent) or collection (collector), before any
// thread that reads it exists; read without locking afterwards.
extern TDeviceData DeviceData;

}  // namespace zel
