/* The three entry points of libostrel.so, for C and C++ hosts.
 *
 * load()    creates the request handler (a second call replaces it, closing its port); true on
 *           success.
 * request() takes a request text in a block from malloc (GlobalAlloc) and the number of bytes in
 *           it, frees that block (also when the request fails; with a NULL length it returns NULL
 *           and leaves the block to the host), and returns the response text in a new block (from
 *           calloc, zero-terminated) that the host frees with free(); *length then holds the
 *           response's length without the zero.
 * unload()  closes the port that is still open and deletes the handler; true.
 *
 * A host may call exit() or dlclose() while another of its threads is inside request(): the
 * library stays loaded after dlclose() and never tears down a handler under a running request.
 */
#ifndef ZAV_VALIDATOR_PLUGIN_OSTREL_H
#define ZAV_VALIDATOR_PLUGIN_OSTREL_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

bool load(void);
void* request(void* block, int* length);
bool unload(void);

typedef bool (*ostrel_load_fn)(void);
typedef void* (*ostrel_request_fn)(void* block, int* length);
typedef bool (*ostrel_unload_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
