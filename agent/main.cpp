// ZelWinCloudService: the terminal's cloud agent.
#include "agent/shell/uMainFormServe.h"

int main() { return zel::RunAgent(); }
