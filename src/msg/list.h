// Doubly linked lists and atomic counters of the firmware.
//
// A list head is a list_node whose links point to itself when the list is
// empty; elements embed a list_node. A removed node gets poisoned links, so a
// stale use of it shows up at once; it is not a list again until list_init.
#pragma once
#include <cstddef>
#include <cstdint>

struct list_node {
    list_node *next;
    list_node *prev;
};
static_assert(sizeof(list_node) == 2 * sizeof(void *), "list node layout");

#define LIST_POISON_NEXT ((list_node *)0x100100)
#define LIST_POISON_PREV ((list_node *)0x200200)

// The record of type `type` whose member `member` is the node `ptr`.
#define list_entry(ptr, type, member) ((type *)(void *)((char *)(ptr) - offsetof(type, member)))

static inline void list_init(list_node *node)
{
    node->next = node;
    node->prev = node;
}

// Links `node` as the last element of the list `head`.
static inline void list_add_tail(list_node *node, list_node *head)
{
    list_node *last = head->prev;
    node->next = head;
    node->prev = last;
    last->next = node;
    head->prev = node;
}

static inline void list_del(list_node *node)
{
    node->next->prev = node->prev;
    node->prev->next = node->next;
    node->next = LIST_POISON_NEXT;
    node->prev = LIST_POISON_PREV;
}

static inline bool list_empty(const list_node *head)
{
    return head->next == head;
}

// Counters changed by one in a single indivisible step (an exclusive
// load/store loop on the core).
static inline void atomic_inc(volatile uint32_t *v)
{
    __atomic_add_fetch(v, 1u, __ATOMIC_SEQ_CST);
}

static inline void atomic_dec(volatile uint32_t *v)
{
    __atomic_sub_fetch(v, 1u, __ATOMIC_SEQ_CST);
}
