// Message looper: one thread that runs queued work items one at a time, in
// arrival order, each by calling the handler the item carries. Three queues;
// an item of a lower-numbered queue always runs first. The queue lock is
// either "interrupts disabled" (interrupt mode, so interrupt handlers can
// queue with the _nolock form) or a mutex (thread senders only).
#pragma once
#include <cstdint>

#include "rtos/krx_list.h"

struct msg_looper_node;
typedef void (*msg_looper_handler)(msg_looper_node *node, void *user);

// Embedded in every object that is queued on a looper. The looper never
// allocates, copies or frees nodes: the owner keeps the node alive from the
// send until its handler has run, and must not queue it again before then.
struct msg_looper_node {
    list_node node;
    msg_looper_handler handler;
    void *user;
};
static_assert(sizeof(msg_looper_node) == 4 * sizeof(void *), "looper node layout");

#define MSG_LOOPER_QUEUES 3

struct msg_looper;   // private record; callers hold a pointer to it

// Creates the looper and its thread. Writes the handle into *handle on success
// only. 0, -22 (NULL handle address or name), -12 (no memory) or the OS
// layer's error.
int msg_looper_init(msg_looper **handle, const char *name, uint16_t priority, int irq_mode);
// Queues `node` on queue `queue` (0..2). 0; -22 for a NULL handle address,
// handle or node, or a queue number outside 0..2.
int msg_looper_send_msg(msg_looper **handle, msg_looper_node *node, uint32_t queue);
// The same without taking the queue lock: only for callers that already run
// with interrupts disabled (interrupt handlers) on an interrupt-mode looper.
int msg_looper_send_msg_nolock(msg_looper **handle, msg_looper_node *node, uint32_t queue);
// Stops the thread, frees the looper and sets *handle to NULL. 0 (also when
// *handle is NULL); -22 for a NULL address. Nodes still queued are dropped.
int msg_looper_exit(msg_looper **handle);
