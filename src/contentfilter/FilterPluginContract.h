/* What passes between the mail engines and a filter plug-in library: the C
 * declarations a plug-in is built against. A plug-in is a shared object that
 * exports one or both entry points by their plain C names; the extended one
 * is used when both are there. Either answers 0 to pass the message and
 * anything else to refuse it.
 *
 *   SolvendFilterProc(block)
 *     block: CORVANE_FILTER_BLOCK_SIZE bytes, three fields of
 *     CORVANE_FILTER_FIELD_SIZE bytes, each a zero-terminated text of at
 *     most 255 bytes: the sender, the recipients, the full path of the
 *     message file.
 *
 *   SolvendFilterProc2(items, reply, replyLength)
 *     items: a list of items, each a 16-bit little-endian tag, a 16-bit
 *     little-endian length and that many bytes; every value is a text
 *     followed by one zero byte, which the length counts. The tag
 *     CORVANE_FILTER_TAG_END (with length 1 and a zero byte) ends it.
 *     reply: a buffer of CORVANE_FILTER_REPLY_SIZE bytes; *replyLength is
 *     that size on entry. A plug-in that refuses may write items of the same
 *     form into it (the reply code, the enhanced status code and the reply
 *     text), ended by the end tag, and may set *replyLength to what it
 *     wrote; the engine reads no further than CORVANE_FILTER_REPLY_SIZE
 *     bytes whatever it says, and 0 means no reply items.
 *
 * Calling conventions: the flag that once chose between two conventions has
 * no meaning on this platform; every entry is an ordinary C function.
 * Texts are only read during the call; the plug-in keeps its own copies.
 * Several messages may be in one plug-in at the same time, on different
 * threads. */
#ifndef CORVANE_FILTER_PLUGIN_CONTRACT_H
#define CORVANE_FILTER_PLUGIN_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVANE_FILTER_PROC "SolvendFilterProc"
#define CORVANE_FILTER_PROC2 "SolvendFilterProc2"

#define CORVANE_FILTER_FIELD_SIZE 256
#define CORVANE_FILTER_BLOCK_SIZE (3 * CORVANE_FILTER_FIELD_SIZE)
#define CORVANE_FILTER_REPLY_SIZE 1024

/* Items the engine passes. */
#define CORVANE_FILTER_TAG_END 0
#define CORVANE_FILTER_TAG_REMOTE_IP 1
#define CORVANE_FILTER_TAG_SENDER 2
#define CORVANE_FILTER_TAG_RECIPIENTS 3
#define CORVANE_FILTER_TAG_REMOTE_HOST 6
#define CORVANE_FILTER_TAG_MESSAGE_FILE 7
#define CORVANE_FILTER_TAG_SMTP_AUTH 8
#define CORVANE_FILTER_TAG_REMOTE_HOST_AGAIN 9
#define CORVANE_FILTER_TAG_TRUSTED_IP 10
#define CORVANE_FILTER_TAG_SECURE 11

/* Items the engine reads from a refusing plug-in's reply. */
#define CORVANE_FILTER_REPLY_CODE 500
#define CORVANE_FILTER_REPLY_STATUS 501
#define CORVANE_FILTER_REPLY_TEXT 502

typedef int32_t (*TFilterProcFunction)(uint8_t* block);
typedef int32_t (*TFilterProc2Function)(const uint8_t* items, uint8_t* reply, int32_t* replyLength);

#ifdef __cplusplus
}
#endif

#endif
