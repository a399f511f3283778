// ZelGetSerialMsgService: collects the terminal's device data into Config.ini once and ends.
#include "collector/uFormMain.h"

int main() { return zel::RunCollector(); }
