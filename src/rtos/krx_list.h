// Circular doubly linked lists of the whole firmware, the kernel's and every
// layer's above it. A head is a node whose links point at itself when the list
// is empty; elements embed a node. Removal poisons the node's links (0x100100
// forward, 0x200200 backward), so a stale use shows up at once; the node is no
// list again until it is initialised.
//
// Two node layouts share one implementation: the kernel's records keep the
// backward link first (KrxListNode, osList*), every other record keeps the
// forward link first (list_node, list_*).
#pragma once
#include <cstddef>
#include <cstdint>

#define LIST_POISON_NEXT_ADDR 0x100100u
#define LIST_POISON_PREV_ADDR 0x200200u

// The record of type `type` whose member `member` is the node `node`.
#define KRX_LIST_CONTAINER(node, type, member) ((type *)(void *)((char *)(node) - offsetof(type, member)))

// The link operations, written once for a node type and its two link members.
template <typename Node, Node *Node::*Next, Node *Node::*Prev>
struct KrxListLinks {
    static void init(Node *head)
    {
        head->*Next = head;
        head->*Prev = head;
    }
    static bool empty(const Node *head)
    {
        return head->*Next == head;
    }
    static void insertBetween(Node *node, Node *prev, Node *next)
    {
        node->*Next = next;
        node->*Prev = prev;
        prev->*Next = node;
        next->*Prev = node;
    }
    static void remove(Node *node)
    {
        (node->*Next)->*Prev = node->*Prev;
        (node->*Prev)->*Next = node->*Next;
        node->*Next = reinterpret_cast<Node *>(static_cast<uintptr_t>(LIST_POISON_NEXT_ADDR));
        node->*Prev = reinterpret_cast<Node *>(static_cast<uintptr_t>(LIST_POISON_PREV_ADDR));
    }
};

// ---- kernel layout: {previous, next} ------------------------------------------------------------

struct KrxListNode {
    KrxListNode *pstPrev;
    KrxListNode *pstNext;
};
static_assert(sizeof(KrxListNode) == 8, "list node layout");

typedef KrxListLinks<KrxListNode, &KrxListNode::pstNext, &KrxListNode::pstPrev> KrxNodeLinks;

#define KRX_LIST_POISON_NEXT ((KrxListNode *)LIST_POISON_NEXT_ADDR)
#define KRX_LIST_POISON_PREV ((KrxListNode *)LIST_POISON_PREV_ADDR)
#define KRX_LIST_ENTRY(node, type, member) KRX_LIST_CONTAINER(node, type, member)

static inline void osListInit(KrxListNode *head)
{
    KrxNodeLinks::init(head);
}
static inline bool osListEmpty(const KrxListNode *head)
{
    return KrxNodeLinks::empty(head);
}
// Inserts `node` between `prev` and `next`.
static inline void osListInsertBetween(KrxListNode *node, KrxListNode *prev, KrxListNode *next)
{
    KrxNodeLinks::insertBetween(node, prev, next);
}
static inline void osListAddTail(KrxListNode *head, KrxListNode *node)
{
    KrxNodeLinks::insertBetween(node, head->pstPrev, head);
}
static inline void osListAddHead(KrxListNode *head, KrxListNode *node)
{
    KrxNodeLinks::insertBetween(node, head, head->pstNext);
}
// Inserts `node` right before `pos` (which may be the head: then at the tail).
static inline void osListAddBefore(KrxListNode *pos, KrxListNode *node)
{
    KrxNodeLinks::insertBetween(node, pos->pstPrev, pos);
}
static inline void osListDelete(KrxListNode *node)
{
    KrxNodeLinks::remove(node);
}

// ---- layout of the layers above the kernel: {next, prev} ----------------------------------------

struct list_node {
    list_node *next;
    list_node *prev;
};
static_assert(sizeof(list_node) == 2 * sizeof(void *), "list node layout");

typedef KrxListLinks<list_node, &list_node::next, &list_node::prev> ListNodeLinks;

#define LIST_POISON_NEXT ((list_node *)LIST_POISON_NEXT_ADDR)
#define LIST_POISON_PREV ((list_node *)LIST_POISON_PREV_ADDR)
#define list_entry(ptr, type, member) KRX_LIST_CONTAINER(ptr, type, member)

static inline void list_init(list_node *node)
{
    ListNodeLinks::init(node);
}

// Links `node` as the last element of the list `head`.
static inline void list_add_tail(list_node *node, list_node *head)
{
    ListNodeLinks::insertBetween(node, head->prev, head);
}

static inline void list_del(list_node *node)
{
    ListNodeLinks::remove(node);
}

static inline bool list_empty(const list_node *head)
{
    return ListNodeLinks::empty(head);
}

// True while `node` is on a list: not zero-initialised, not removed.
static inline bool list_linked(const list_node *node)
{
    return node->next != nullptr && node->next != LIST_POISON_NEXT && node->prev != nullptr &&
           node->prev != LIST_POISON_PREV;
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
