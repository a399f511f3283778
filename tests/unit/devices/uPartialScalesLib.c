/* A scale library with a gap: ZEL_Open is missing, so binding must stop before ZEL_SetAutoMode. */
#include <stdint.h>

int32_t ZEL_ModuleSend(uint32_t c, int32_t r, const void* i, int32_t n, void* o) {
  (void)c, (void)r, (void)i, (void)n, (void)o;
  return 1;
}
int32_t ZEL_SetModuleCallBack(void (*cb)(const char*, int32_t)) {
  (void)cb;
  return 1;
}
int32_t ZEL_Close(void) { return 1; }
int32_t ZEL_SetAutoMode(void) { return 1; }
int32_t ZEL_Tare(void) { return 1; }
