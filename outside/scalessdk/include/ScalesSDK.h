/* ScalesSDK: the weighing module library. Plain C exports; every function answers a 32-bit signed integer.
   Programs load it at run time from their own folder (libScalesSDK.so; ScalesSDK.dll on Windows). */
#ifndef SCALES_SDK_H
#define SCALES_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SCALES_SDK_BUILD) && defined(_WIN32)
#define SCALES_SDK_API __declspec(dllexport)
#elif defined(SCALES_SDK_BUILD)
#define SCALES_SDK_API __attribute__((visibility("default")))
#else
#define SCALES_SDK_API
#endif

/* Weight frames: a NUL-terminated comma-separated text in the module's code page and the gross weight in
   grams. Called on the library's own thread while automatic mode is on; the text is valid during the call. */
typedef void (*ZEL_ModuleCallBack)(const char* frame, int32_t weight);
/* Bytes received on the auxiliary serial port; valid during the call. */
typedef void (*ZEL_SerialReceive)(const char* data, int32_t length);

/* Sends a module command. `reserved` must be 0. The output is written to `output` when it is not null:
   little-endian 32-bit integers, or a NUL-terminated text of at most 1000 bytes (give 1001 bytes).
   1 = the module did it, 0 = refused, not answered or not open. */
SCALES_SDK_API int32_t ZEL_ModuleSend(uint32_t command, int32_t reserved, const void* input, int32_t inputLength,
                                      void* output);
SCALES_SDK_API int32_t ZEL_SetModuleCallBack(ZEL_ModuleCallBack callback);
SCALES_SDK_API int32_t ZEL_Close(void);
/* `port`: "COMn" (COMn is the system's serial port n) or a device path. 1 = opened. */
SCALES_SDK_API int32_t ZEL_Open(const char* port);
/* 1 = the module now sends weight frames through the callback. */
SCALES_SDK_API int32_t ZEL_SetAutoMode(void);
SCALES_SDK_API int32_t ZEL_Tare(void);
SCALES_SDK_API int32_t ZEL_Zero(void);
SCALES_SDK_API int32_t ZEL_PowOnZero(void);
SCALES_SDK_API int32_t ZEL_PreTare(int32_t grams);
SCALES_SDK_API int32_t ZEL_ExitTare(void);
/* The result of the last module operation. */
SCALES_SDK_API int32_t ZEL_GetResult(void);
/* An auxiliary serial port passed through untouched (for a display or a second device). */
SCALES_SDK_API int32_t ZEL_CreateSerial(const char* port, int32_t baudRate);
SCALES_SDK_API int32_t ZEL_DestroySerial(void);
SCALES_SDK_API int32_t ZEL_WriteSerial(const void* data, int32_t length);
SCALES_SDK_API int32_t ZEL_SetSerialOnReceive(ZEL_SerialReceive callback);

/* Module command codes. */
#define ZEL_CMD_WIND_LEVEL 0x50010000u
#define ZEL_CMD_STATE 0x50020000u
#define ZEL_CMD_VERSION1 0x50030000u
#define ZEL_CMD_VERSION2 0x50040000u
#define ZEL_CMD_GRAVITY 0x50080000u
#define ZEL_CMD_SERIAL_NO 0x500C0000u
#define ZEL_CMD_UNPROTECT 0x60000000u
#define ZEL_CMD_PROTECT 0x60010000u
#define ZEL_CMD_WRITE_GRAVITY 0x400A0000u

#ifdef __cplusplus
}
#endif

#endif
