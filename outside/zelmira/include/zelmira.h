/* The object-storage upload library: one call stores a byte block under a key with an upload token. */
#ifndef ZELMIRA_H
#define ZELMIRA_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELMIRA_BUILD) && defined(_WIN32)
#define ZELMIRA_EXPORT __declspec(dllexport)
#elif defined(ZELMIRA_BUILD)
#define ZELMIRA_EXPORT __attribute__((visibility("default")))
#else
#define ZELMIRA_EXPORT
#endif

/* Stores `count` bytes at `bytes` under `key` (zero-terminated) with the upload token (`token`, `tokenLength`
   characters). Answers the storage's HTTP status (200: stored), or 0 for a missing configuration, a transport
   failure or a null argument. The bytes stay the caller's. Thread-safe. */
ZELMIRA_EXPORT int zelWinScale_UpLoadToQiniu(const char* key, const void* bytes, unsigned int count,
                                             const char* token, int tokenLength);

#ifdef __cplusplus
}
#endif

#endif
