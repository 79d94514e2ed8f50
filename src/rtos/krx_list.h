// Circular doubly linked lists of the kernel: a head node whose links point at
// itself when the list is empty; elements embed a node.
#pragma once
#include <cstddef>
#include <cstdint>

struct KrxListNode {
    KrxListNode *pstPrev;
    KrxListNode *pstNext;
};
static_assert(sizeof(KrxListNode) == 8, "list node layout");

// Links written into a removed node.
#define KRX_LIST_POISON_NEXT ((KrxListNode *)0x100100)
#define KRX_LIST_POISON_PREV ((KrxListNode *)0x200200)

#define KRX_LIST_ENTRY(node, type, member) \
    ((type *)(void *)((char *)(node) - offsetof(type, member)))

static inline void osListInit(KrxListNode *head)
{
    head->pstPrev = head;
    head->pstNext = head;
}
static inline bool osListEmpty(const KrxListNode *head)
{
    return head->pstNext == head;
}
// Inserts `node` between `prev` and `next`.
static inline void osListInsertBetween(KrxListNode *node, KrxListNode *prev, KrxListNode *next)
{
    node->pstPrev = prev;
    node->pstNext = next;
    prev->pstNext = node;
    next->pstPrev = node;
}
static inline void osListAddTail(KrxListNode *head, KrxListNode *node)
{
    osListInsertBetween(node, head->pstPrev, head);
}
static inline void osListAddHead(KrxListNode *head, KrxListNode *node)
{
    osListInsertBetween(node, head, head->pstNext);
}
// Inserts `node` right before `pos` (which may be the head: then at the tail).
static inline void osListAddBefore(KrxListNode *pos, KrxListNode *node)
{
    osListInsertBetween(node, pos->pstPrev, pos);
}
static inline void osListDelete(KrxListNode *node)
{
    node->pstPrev->pstNext = node->pstNext;
    node->pstNext->pstPrev = node->pstPrev;
    node->pstNext = KRX_LIST_POISON_NEXT;
    node->pstPrev = KRX_LIST_POISON_PREV;
}
