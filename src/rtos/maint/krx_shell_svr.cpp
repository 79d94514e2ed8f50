// Shell server "shsvr" and agent "ShellAgent": a console line becomes a
// transaction, travels to the agent as an RTOS message, and the agent's
// output comes back in replies that the server writes to the console.
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_event.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_msg.h"
#include "rtos/krx_print.h"
#include "rtos/krx_swi.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_shell.h"

// Carries command lines from a console or a host tool to an agent and brings the output back. A
// request opens a transaction that remembers its terminal and core, and the message to the agent
// carries the transaction's id. The agent gathers output in a buffer found by that id; the server
// uses the id in a reply to recover the terminal, then builds a response for the registered hook.
// Once set up, the shared lists are walked and changed with interrupts disabled. The hook is
// registered before osShSvrInit, and the server exists before the agent starts, because the agent
// looks it up by name.
uint32_t g_uwShellSvrTaskID = OS_TSK_INVALID_ID;
uint32_t g_uwShellAgtTaskID = OS_TSK_INVALID_ID;
// Indexed by core id, with one element: the id of the message the agent took up last.
uint32_t g_uwTransID[1];
uint32_t g_uwReportTransId;
uint8_t g_aucInitAgtFlag[1];

static uint32_t g_uwTermType;
static ShellSubmitHook g_pfnMsgSendHook;
static uint8_t g_ucChannelType;

typedef uint32_t (*ShellAgentMsgProc)(uint32_t sender, uint8_t *msg);
static ShellAgentMsgProc g_pfnAgentMsgProc;
// The server's handler of what arrives on its queue.
static ShellAgentMsgProc g_pfnSvrMsgSubmit;

// Size of the zeroed channel form that carries a request inside the server. Its text starts at 68,
// so 319 characters end at byte 386 and the zero after them is part of the form.
#define SHELL_CHL_MSG_SIZE   1416u
#define SHELL_CHL_TEXT_OFF   68u
// Size of a command message to the agent. The text starts at 16 and its last possible character is
// byte 334, which leaves byte 335 for the terminator.
#define SHELL_AGT_MSG_SIZE   340u
#define SHELL_AGT_TEXT_OFF   16u
#define SHELL_OUT_DATA       512u
#define SHELL_MSG_ID_LINE    2u
#define SHELL_MSG_ID_REPLY   3u
#define SHELL_MSG_ID_REG     5u
#define SHELL_MSG_ID_DISCARD 29u

// Links come first, as in the other list nodes here, and the list templates rely on the names
// pstNext and pstPrev. The record is a copy, so a reply can be routed long after the request's own
// memory is gone.
struct ShellTransNode {
    ShellTransNode *pstNext;
    ShellTransNode *pstPrev;
    ShellTransRecord stRec;
    uint32_t uwId;
    uint32_t uwZero;
};

// Output of one transaction that has not been sent yet. uwLen counts the bytes held from pcData
// on, stays at or below SHELL_OUT_DATA, and pcData points at the node's own acData, so a node must
// not be copied by value.
struct ShellOutputBuffer {
    ShellOutputBuffer *pstNext;
    ShellOutputBuffer *pstPrev;
    uint32_t uwTransId;
    uint32_t uwLen;
    char *pcData;
    char acData[SHELL_OUT_DATA + 8u];
};
// Holds with 4-byte pointers: five 4-byte fields make 20, and acData adds 512 + 8 = 520.
static_assert(sizeof(ShellOutputBuffer) == 540, "output buffer size");

struct ShellAgentNode {
    ShellAgentNode *pstNext;
    ShellAgentNode *pstPrev;
    uint32_t uwCoreId;
    uint32_t uwTaskId;
};

// stHead is a list head and not a transaction: its record and id are not used, and a walk ends
// when it comes back to it. uwNextId is the id the next transaction tries first.
static struct {
    ShellTransNode stHead;
    uint32_t uwNextId;
} m_stTaskMgrInfo;

// Agent state indexed by core id. uwSvrTaskId is filled in by osAgentStart and is the queue that
// replies go to; stHead heads the list of output buffers.
static struct {
    uint32_t uwSvrTaskId;
    uint32_t uwAgtTaskId;
    ShellOutputBuffer stHead;
} m_stAgentInfov1[1];

// The server's view of the agents that have registered. stAgents is zero until osShSvrListsInit
// links it to itself, so code that may run earlier has to allow for a null first link.
static struct {
    ShellAgentNode stAgents;
    uint32_t uwTaskId;
    uint32_t uwAgentNum;
} m_stDbgSrvInfov1;

template <typename T>
static void osListInit(T *head)
{
    // An empty list is a head that points to itself both ways, which lets insertion and removal
    // work without a special case for empty.
    head->pstNext = head;
    head->pstPrev = head;
}

template <typename T>
static void osListAddNewest(T *head, T *node)
{
    // The node's own links are set first, while head->pstNext still names the old first node; line
    // order matters because the last two assignments overwrite both ways to reach it.
    node->pstNext = head->pstNext;
    node->pstPrev = head;
    head->pstNext->pstPrev = node;
    head->pstNext = node;
}

template <typename T>
static void osListDel(T *node)
{
    // Needs no head, since the neighbours are found through the node. The node keeps its old
    // links, so it must not be removed a second time.
    node->pstPrev->pstNext = node->pstNext;
    node->pstNext->pstPrev = node->pstPrev;
}

static void osShellReport(uint32_t code)
{
    (void)KRX_ErrHandle("os_unspecific_file", 0xa1b2c3f8u, code, 0, nullptr);
}

static void osPutBe32(uint8_t *p, uint32_t v)
{
    // Shifts instead of a memory copy give the same byte order on a CPU of either endianness:
    // 0x000003e8 is stored as 00 00 03 e8.
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static void osPutBe16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static uint32_t osGetBe32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static uint16_t osGetBe16(const uint8_t *p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

static uint32_t osShellStrnlen(const char *s, uint32_t max)
{
    // Looks at no byte past max, so a text that fills its field without a terminator gives max
    // itself.
    uint32_t n = 0;
    while (n < max && s[n] != 0) {
        n++;
    }
    return n;
}

// ---- transactions -----------------------------------------------------------------------

// Takes the counter's value and advances it; from 0xffffffff it wraps to 1000.
static uint32_t osTransIdNext(void)
{
    uint32_t id = m_stTaskMgrInfo.uwNextId;
    // The wrap goes back to the report id and not to 0, because osAgentUniShowHook takes id 0 as
    // no transaction and drops its output.
    m_stTaskMgrInfo.uwNextId = id == 0xffffffffu ? OS_SHELL_REPORT_TRANS_ID : id + 1u;
    return id;
}

// The open transaction holding the id, or nullptr (interrupts disabled by the caller).
static ShellTransNode *osTransFind(uint32_t id)
{
    for (ShellTransNode *n = m_stTaskMgrInfo.stHead.pstNext; n != &m_stTaskMgrInfo.stHead; n = n->pstNext) {
        if (n->uwId == id) {
            return n;
        }
    }
    return nullptr;
}

// Opens a transaction: copies the caller's record into a new node and returns its id through id.
// On failure id is left as it was. The transaction stays open until DBG_TaskMgrTransSplit is
// called with remove set.
uint32_t DBG_TaskMgrTransSpawn(const ShellTransRecord *rec, uint32_t *id)
{
    if (rec == nullptr || id == nullptr) {
        return OS_ERRNO_SHELL_TRANS_PARA_NULL;
    }
    ShellTransNode *node = (ShellTransNode *)KRX_MemAlloc(OS_MID_SHELL, 0, sizeof(ShellTransNode));
    if (node == nullptr) {
        return OS_ERRNO_SHELL_TRANS_NO_MEMORY;
    }
    // One lock covers choosing the id and linking the node. If interrupts came back between the
    // two, another caller could pass the search with the same id.
    uint32_t intSave = KRX_IntLock();
    node->stRec = *rec;
    node->uwZero = 0;
    // Once the counter has wrapped, its next id may still be held by an open
    // transaction (the report transaction 1000 is never closed): two
    // transactions under one id would mix their output, so such an id is
    // skipped.
    do {
        node->uwId = osTransIdNext();
    } while (osTransFind(node->uwId) != nullptr);
    osListAddNewest(&m_stTaskMgrInfo.stHead, node);
    *id = node->uwId;
    KRX_IntRestore(intSave);
    return 0;
}

// Looks up a transaction and copies its record out, so the caller holds no pointer into the list.
// With remove set it also closes the transaction, and a later reply with that id gets
// OS_ERRNO_SHELL_TRANS_UNKNOWN.
uint32_t DBG_TaskMgrTransSplit(uint32_t id, ShellTransRecord *out, uint32_t remove)
{
    if (out == nullptr) {
        return OS_ERRNO_SHELL_TRANS_OUT_NULL;
    }
    uint32_t intSave = KRX_IntLock();
    ShellTransNode *n = osTransFind(id);
    if (n == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SHELL_TRANS_UNKNOWN;
    }
    *out = n->stRec;
    if (remove != 0) {
        osListDel(n);
    }
    KRX_IntRestore(intSave);
    // Freed after interrupts are restored: the node is already out of the list, so nobody else can
    // find it.
    if (remove != 0) {
        (void)KRX_MemFree(OS_MID_SHELL, n);
    }
    return 0;
}

static uint32_t osTranIdInit(void)
{
    // The list must be linked before the spawn below, which walks it to look for a used id.
    // Running this again would empty the list and lose the transactions still open in it.
    osListInit(&m_stTaskMgrInfo.stHead);
    // The list is empty and the counter starts here, so the report transaction gets exactly this
    // id and the first command gets the one after it.
    m_stTaskMgrInfo.uwNextId = OS_SHELL_REPORT_TRANS_ID;
    ShellTransRecord rec;
    memset(&rec, 0, sizeof(rec));
    // Header words go out big-endian: bytes 8 to 15 then read "debug".
    static const uint8_t name[8] = {'d', 'e', 'b', 'u', 'g', 0, 0, 0};
    // Words 2 and 3 of the header are bytes 8 to 15, the name field. Reading them big-endian makes
    // the first word 0x64656275, which osPutBe32 turns back into the same characters in a
    // response.
    rec.auwHeader[2] = osGetBe32(name);
    rec.auwHeader[3] = osGetBe32(name + 4);
    rec.uwCoreId = g_ucServerCoreID;
    // Taken from the value osSvrSubmitHookReg sets. Without a registration before this point the
    // report transaction keeps terminal type 0.
    rec.usTermType = g_ucChannelType;
    rec.usTermSubType = 0;
    return DBG_TaskMgrTransSpawn(&rec, &g_uwReportTransId);
}

// ---- console side -----------------------------------------------------------------------

uint32_t osSvrSubmitHookReg(uint32_t termType, ShellSubmitHook hook)
{
    g_uwTermType = termType;
    g_pfnMsgSendHook = hook;
    // Used by osTranIdInit for the report transaction, while g_uwTermType is what
    // osResMsgToChannel compares. Report replies therefore reach the hook when termType is 4 as
    // well.
    g_ucChannelType = 4;
    return 0;
}

uint32_t osUartSendTargetShellMsg(void *frame, uint16_t, uint32_t, uint32_t)
{
    // Skips the frame's head: 24 bytes copied from the response's start and 20 bytes of reply
    // fields. What follows is the terminated text, so the length argument is not needed.
    return osUartSendString((const char *)frame + 44);
}

// Turns a console form into a transaction and a message for the agent. msg still belongs to the
// caller afterwards, because whatever the agent needs is copied into the new message.
OS_SHELL_BY_NAME static uint32_t osSvrTargetShellMsgProc(uint8_t *msg, uint32_t kind)
{
    if (kind != 12) {
        return 0;
    }
    ShellTransRecord rec;
    memset(&rec, 0, sizeof(rec));
    rec.uwCoreId = osGetBe32(msg + 60);
    rec.usTermType = osGetBe16(msg + 52);
    rec.usTermSubType = osGetBe16(msg + 54);
    uint32_t id = 0;
    uint32_t ret = DBG_TaskMgrTransSpawn(&rec, &id);
    if (ret != 0) {
        return ret;
    }
    uint8_t *am = (uint8_t *)KRX_MsgAlloc(0, SHELL_AGT_MSG_SIZE, 4);
    if (am == nullptr) {
        return OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY;
    }
    memset(am, 0, SHELL_AGT_MSG_SIZE);
    // Byte 0 tells the agent what the message is; osAgentTargetShellMsgProc runs the text as a
    // command line when it finds 12.
    am[0] = 12;
    memcpy(am + 2, msg + 56, 2);
    // Copied in the CPU's own byte order, as osAgentTargetShellMsgProc reads it back. The agent's
    // replies carry the id big-endian.
    memcpy(am + 4, &id, 4);
    memcpy(am + 8, msg + 60, 4);
    memcpy(am + 12, msg + 64, 4);
    memcpy(am + SHELL_AGT_TEXT_OFF, msg + SHELL_CHL_TEXT_OFF, 319);
    am[335] = 0;
    uint32_t agent = m_stAgentInfov1[0].uwAgtTaskId;
    // After a successful send the message belongs to the receiver, which deletes it. After a
    // failed one it is still ours, so it has to be deleted here.
    ret = KRX_MsgQSend(am, SHELL_MSG_ID_LINE, agent, 0);
    if (ret != 0) {
        osShellReport(ret);
        (void)KRX_MsgDelete(am);
        return ret;
    }
    return 0;
}

static uint32_t osSvrCollectMsgProc(uint8_t *msg, uint32_t kind);
static uint32_t osDebugReq(uint8_t *msg);
static uint32_t osDebugReqEx(uint8_t *msg);
static uint32_t osCollectRes(uint8_t *answer);

// Routes a form by kind and runs the handler at once in the caller's context. Handlers copy what
// they need, so the caller may free msg as soon as this returns. An unknown kind is ignored and
// gives 0.
uint32_t osSvrMsgDispatch(uint32_t kind, uint8_t *msg)
{
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_DISPATCH_NULL;
    }
    switch (kind) {
    case 1:
        return osSvrCollectMsgProc(msg, 0);
    case 2:
    case 3:
        return osDebugReq(msg);
    case 5:
        return osDebugReqEx(msg);
    case 6:
        return osSvrTargetShellMsgProc(msg, 12);
    default:
        return 0;
    }
}

// Entry for a line typed at the console. It builds the same form that the host channel uses and
// passes it on as kind 6. line must not be null, but it may be longer than the form's text field,
// in which case the rest is cut off.
uint32_t osChannelTargetShellMsgProc(const char *line, uint32_t, uint32_t termWord)
{
    uint8_t *msg = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, SHELL_CHL_MSG_SIZE);
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_CHL_NO_MEMORY;
    }
    memset(msg, 0, SHELL_CHL_MSG_SIZE);
    // The terminal type is the upper half of termWord, so 0x00040000 gives type 4. The lower half
    // is not taken over; the subtype is 0.
    osPutBe16(msg + 52, (uint16_t)(termWord >> 16));
    osPutBe16(msg + 54, 0);
    uint32_t core = g_ucLocalCoreID;
    memcpy(msg + 60, &core, 4);
    // At most 319 characters of the line, always terminated.
    size_t n = osShellStrnlen(line, 319);
    // No terminator is copied: the form was cleared above, so the byte after the text is already
    // 0.
    memcpy(msg + SHELL_CHL_TEXT_OFF, line, n);
    uint32_t ret = osSvrMsgDispatch(6, msg);
    (void)KRX_MemFree(OS_MID_SHELL, msg);
    return ret;
}

// ---- server -----------------------------------------------------------------------------

static uint32_t osChannelFromSevCollect(uint8_t *rsp, ShellSubmitHook hook);

// Turns a response into what the hook expects. Kind 1 goes to the collect path, kind 6 passes the
// bare text, and kinds 2 and 3 build a frame with a 44-byte head. Without a hook the result is 0.
// The frame is freed on return, so a hook must be done with it by then.
OS_SHELL_BY_NAME static uint32_t osChannelFromSevMsgProc(uint32_t kind, uint8_t *rsp, ShellSubmitHook hook)
{
    if (kind == 1) {
        return osChannelFromSevCollect(rsp, hook);
    }
    if (kind == 6) {
        uint32_t len = osGetBe32(rsp + 76);
        return hook != nullptr ? hook(rsp + 80, (uint16_t)len, 0, 0) : 0u;
    }
    if (kind != 2 && kind != 3) {
        return 0;
    }
    uint32_t textLen1 = osGetBe32(rsp + 76);
    // Rounds down to a multiple of 4 and adds 4, which leaves at least one byte after the text.
    // With textLen1 = 6, 50 becomes 48 and then 52, while head and text use 50.
    uint32_t size = ((textLen1 + 44u) & ~3u) + 4u;
    uint8_t *frame = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, size);
    if (frame == nullptr) {
        return OS_ERRNO_SHELL_CHL_NO_MEMORY;
    }
    memset(frame, 0, size);
    memcpy(frame, rsp, 24);
    // Response bytes 60 to 79 and the text at 80 lie next to each other, so one copy moves both.
    // Bytes 24 to 59 of the response, which hold the rest of the header and the terminal, are left
    // out.
    memcpy(frame + 24, rsp + 60, 20 + textLen1);
    // Replaces the length copied from the request's head with the length of this frame.
    osPutBe32(frame + 4, 44u + textLen1);
    // An answer sent as a debug response must not carry the name of a collect request. The field
    // is cleared first so that no tail of the longer name stays behind the shorter one.
    if (osStrnicmp((const char *)frame + 8, "collect", 7) == 0) {
        memset(frame + 8, 0, 8);
        memcpy(frame + 8, "debug", 5);
    }
    if (kind == 3) {
        memset(frame + 8, 0, 8);
        memcpy(frame + 8, "report", 6);
    }
    frame[size - 1] = 0;
    g_uwStatChannelDbgRSP++;
    uint32_t ret = hook != nullptr ? hook(frame, (uint16_t)(44u + textLen1), 0, 0) : 0;
    (void)KRX_MemFree(OS_MID_SHELL, frame);
    return ret;
}

// Last check before the hook. A response for another terminal type is dropped and counts as
// success, so the caller cannot tell from a 0 that something was written.
OS_SHELL_BY_NAME static uint32_t osResMsgToChannel(uint32_t kind, uint8_t *rsp)
{
    if (rsp == nullptr) {
        return OS_ERRNO_SHELL_RSP_NULL;
    }
    if (kind > 6) {
        return OS_ERRNO_SHELL_RSP_KIND;
    }
    if (osGetBe16(rsp + 52) != g_uwTermType) {
        return 0;
    }
    return osChannelFromSevMsgProc(kind, rsp, g_pfnMsgSendHook);
}

// The text length + 1 of an agent's reply of replyLen bytes: the reply's
// own field, but never more than the reply holds after its 28-byte head.
static uint32_t osShellReplyTextLen(const uint8_t *reply, uint32_t replyLen)
{
    uint32_t len1 = osGetBe32(reply + 24);
    // The first test keeps the subtraction from wrapping for a reply shorter than its head. A
    // 36-byte reply that claims 100 gets 8, and one of 20 bytes gets 0.
    if (replyLen < 28u || len1 > replyLen - 28u) {
        len1 = replyLen >= 28u ? replyLen - 28u : 0u;
    }
    return len1;
}

// Handles output coming back from an agent: finds the transaction by id, rebuilds the request's
// head from its record and sends the text on as kind 2. The reply stays with osShSvrTurn, which
// deletes it.
OS_SHELL_BY_NAME static uint32_t osDebugRes(uint8_t *reply, uint32_t replyLen)
{
    uint32_t id = osGetBe32(reply + 4);
    uint32_t status = osGetBe32(reply + 20);
    ShellTransRecord rec;
    // Status 0 marks the last reply and closes the transaction. A different status leaves it open,
    // so that more output can follow under the same id.
    uint32_t ret = DBG_TaskMgrTransSplit(id, &rec, status == 0 ? 1u : 0u);
    if (ret != 0) {
        return ret;
    }
    // The text length comes from the reply: never copy past what arrived.
    uint32_t len1 = osShellReplyTextLen(reply, replyLen);
    // Room for the 80-byte head and the text, with at least one zero byte to spare. For len1 = 5,
    // 85 becomes 84 and then 88.
    uint32_t size = ((len1 + 80u) & ~3u) + 4u;
    uint8_t *rsp = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, size);
    if (rsp == nullptr) {
        osShellReport(OS_ERRNO_SHELL_SVR_NO_MEMORY);
        return OS_ERRNO_SHELL_SVR_NO_MEMORY;
    }
    memset(rsp, 0, size);
    // The record keeps header words as numbers read big-endian, so writing them the same way
    // restores the request's first 52 bytes unchanged.
    for (uint32_t i = 0; i < 13; i++) {
        osPutBe32(rsp + 4 * i, rec.auwHeader[i]);
    }
    osPutBe16(rsp + 52, rec.usTermType);
    osPutBe16(rsp + 54, rec.usTermSubType);
    // The report transaction answers no request, so bytes 56 and 57 stay zero for it.
    if (id != g_uwReportTransId) {
        memcpy(rsp + 56, reply + 2, 2);
    }
    osPutBe32(rsp + 60, rec.uwCoreId);
    memcpy(rsp + 64, reply + 12, 4);
    memcpy(rsp + 68, reply + 16, 4);
    memcpy(rsp + 72, reply + 20, 4);
    osPutBe32(rsp + 76, len1);
    if (len1 != 0) {
        memcpy(rsp + 80, reply + 28, len1);
        // The length counts the terminator, so the last counted byte is forced to zero. A text cut
        // to the size of the reply is then still terminated.
        rsp[80 + len1 - 1] = 0;
    }
    g_stHShellStatInfo[g_ucLocalCoreID].uwRspFwd++;
    ret = osResMsgToChannel(2, rsp);
    (void)KRX_MemFree(OS_MID_SHELL, rsp);
    return ret;
}

// Adds an agent to the server's list, with its core at byte 4 and its task at byte 8. A task that
// is already listed is accepted without a second node, so an agent can register again.
OS_SHELL_BY_NAME static uint32_t osSvrRegisterAgentInfo(const uint8_t *msg)
{
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_REG_MSG_NULL;
    }
    uint32_t task = osGetBe32(msg + 8);
    // The lock covers the search and the insertion together; otherwise two registrations of one
    // task could both find it missing.
    uint32_t intSave = KRX_IntLock();
    for (ShellAgentNode *n = m_stDbgSrvInfov1.stAgents.pstNext; n != &m_stDbgSrvInfov1.stAgents; n = n->pstNext) {
        if (n->uwTaskId == task) {
            KRX_IntRestore(intSave);
            return 0;
        }
    }
    ShellAgentNode *node = (ShellAgentNode *)KRX_MemAlloc(OS_MID_SHELL, 0, sizeof(ShellAgentNode));
    if (node == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_SHELL_SVR_NO_MEMORY;
    }
    node->uwCoreId = osGetBe32(msg + 4);
    node->uwTaskId = task;
    // Added at the tail, unlike the lists that use osListAddNewest. osShellAgentOfCore therefore
    // finds the earliest registered agent when a core has several.
    node->pstNext = &m_stDbgSrvInfov1.stAgents;
    node->pstPrev = m_stDbgSrvInfov1.stAgents.pstPrev;
    m_stDbgSrvInfov1.stAgents.pstPrev->pstNext = node;
    m_stDbgSrvInfov1.stAgents.pstPrev = node;
    m_stDbgSrvInfov1.uwAgentNum++;
    KRX_IntRestore(intSave);
    return 0;
}

// Chooses the handler by the message's first byte; the message id given by the queue plays no
// part. The handlers leave the message to osShSvrTurn.
OS_SHELL_BY_NAME static uint32_t osSvrMsgSubmit(uint32_t, uint8_t *msg)
{
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_SUBMIT_NULL;
    }
    // The text length in a debug reply is not taken on its word, which is why that handler also
    // gets the message's real length.
    switch (msg[0]) {
    case 0:
        return osSvrCollectMsgProc(msg, 0);
    case 1:
        return osCollectRes(msg);
    case 3:
        return osDebugRes(msg, KRX_MsgLength(msg));
    case 5:
        return osSvrRegisterAgentInfo(msg);
    default:
        return OS_ERRNO_SHELL_SVR_KIND;
    }
}

static void osDbgSrvOutputInit(void);

// The server's lists and masks at the start of its loop: no agent, no
// subscription, no collect request.
static void osShSvrListsInit(void)
{
    // Interrupts stay disabled until both lists are valid, because a host request may walk the
    // agent list from another context at the same time.
    uint32_t intSave = KRX_IntLock();
    osListInit(&m_stDbgSrvInfov1.stAgents);
    m_stDbgSrvInfov1.uwAgentNum = 0;
    osDbgSrvOutputInit();
    KRX_IntRestore(intSave);
}

// One turn of the server: receive one message (waiting as long as `timeout`) and handle it.
static void osShSvrTurn(uint32_t timeout)
{
    void *msg = nullptr;
    uint32_t msgId = 0;
    uint32_t sender = 0;
    // A timeout and a failed receive both end the turn without a report. For the software
    // interrupt an empty queue is the normal case.
    if (KRX_MsgQRecv(&msg, &msgId, &sender, 0, timeout) != 0 || msg == nullptr) {
        return;
    }
    // Set by osShSvrInit: a turn before it would call through a null pointer.
    uint32_t ret = g_pfnSvrMsgSubmit != nullptr ? g_pfnSvrMsgSubmit(sender, (uint8_t *)msg) : 0u;
    // The handler's error is reported, and the message is deleted after that in either case, so a
    // bad message cannot stop the loop.
    if (ret != 0) {
        osShellReport(ret);
    }
    (void)KRX_MsgDelete(msg);
}

static void osShSvrTask(uint32_t, uint32_t, uint32_t, uint32_t)
{
    // Runs before the first receive, since a registration that arrives needs a linked agent list.
    osShSvrListsInit();
    for (;;) {
        osShSvrTurn(OS_MSG_WAIT_FOREVER);
    }
}

static uint32_t osShellCreateTask(const char *name, uint16_t prio, uint32_t stack, TaskEntryFunc entry,
                                  uint32_t *id)
{
    TaskInitParam param;
    // Clears the fields that are not set below, so that the create call sees no leftover stack
    // contents.
    memset(&param, 0, sizeof(param));
    param.pfnTaskEntry = entry;
    param.usTaskPrio = prio;
    param.usQueueNum = 8;
    param.uwStackSize = stack;
    param.pcName = name;
    return KRX_TaskCreate(id, &param);
}

uint32_t osShSvrInit(void)
{
    // Counters and account are reset first, then the report transaction is opened. The handler is
    // installed even when that fails, and the failure is returned so that no task or software
    // interrupt is created.
    osChannelInit();
    uint32_t ret = osTranIdInit();
    g_pfnSvrMsgSubmit = osSvrMsgSubmit;
    return ret;
}

uint32_t osShSvrTaskInit(void)
{
    uint32_t ret = osShSvrInit();
    if (ret != 0) {
        return ret;
    }
    ret = osShellCreateTask("shsvr", g_ucHshellSvrPrority, g_uwSvrStackSize, osShSvrTask, &g_uwShellSvrTaskID);
    if (ret == 0) {
        m_stDbgSrvInfov1.uwTaskId = g_uwShellSvrTaskID;
    }
    return ret;
}

// ---- agent ------------------------------------------------------------------------------

uint32_t osAgentSendReply(uint32_t transId, uint32_t flag, uint32_t status, const char *text, uint32_t len)
{
    // Head of 28 bytes, text and terminator, rounded to a multiple of 4. For len = 5 the size is
    // 34 down to 32, plus 4, which is 36, and 34 bytes are used. An empty text gets 32.
    uint32_t size = len == 0 ? 32u : (((len + 29u) & ~3u) + 4u);
    uint8_t *r = (uint8_t *)KRX_MsgAlloc(0, (uint16_t)size, 4);
    if (r == nullptr) {
        return OS_ERRNO_SHELL_REPLY_NO_MEMORY;
    }
    memset(r, 0, size);
    r[0] = 3;
    osPutBe32(r + 4, transId);
    osPutBe32(r + 12, flag);
    osPutBe32(r + 20, status);
    // The field counts the terminator, as the server expects. An empty text is sent as two zero
    // bytes, so the length is not 0 and the server still writes its terminator.
    osPutBe32(r + 24, len == 0 ? 2u : len + 1u);
    if (len != 0) {
        memcpy(r + 28, text, len);
    }
    uint32_t ret = KRX_MsgQSend(r, SHELL_MSG_ID_REPLY, m_stAgentInfov1[g_ucLocalCoreID].uwSvrTaskId, 0);
    if (ret != 0) {
        osShellReport(ret);
        (void)KRX_MsgDelete(r);
    }
    return ret;
}

static ShellOutputBuffer *osAgentFindBuffer(uint32_t transId)
{
    ShellOutputBuffer *head = &m_stAgentInfov1[g_ucLocalCoreID].stHead;
    // Before osAgentStart the head is still zero. Output produced that early finds no buffer
    // instead of following a null link.
    if (head->pstNext == nullptr) {
        return nullptr;
    }
    for (ShellOutputBuffer *b = head->pstNext; b != head; b = b->pstNext) {
        if (b->uwTransId == transId) {
            return b;
        }
    }
    return nullptr;
}

// Gives a transaction a buffer so that its output is sent in larger pieces. Without one, for
// example when memory is short, osAgentUniShowHook sends each text directly. The agent must have
// started, because the insertion needs a linked list, and osAgentRspToSvr frees the buffer.
void osDbgagentTransBufferSetv(uint32_t transId)
{
    ShellOutputBuffer *b = (ShellOutputBuffer *)KRX_MemAlloc(OS_MID_SHELL, 0, sizeof(ShellOutputBuffer));
    if (b == nullptr) {
        return;
    }
    memset(b, 0, sizeof(*b));
    b->uwTransId = transId;
    b->pcData = b->acData;
    uint32_t intSave = KRX_IntLock();
    osListAddNewest(&m_stAgentInfov1[g_ucLocalCoreID].stHead, b);
    KRX_IntRestore(intSave);
}

// Takes output of a running command. With a mode other than 2 the text is collected and sent when
// the next one would not fit. Mode 2 sends what is held and then the text itself with flag 2. Id 0
// and an empty text are ignored, so mode 2 with len 0 flushes nothing.
uint32_t osAgentUniShowHook(uint32_t transId, uint32_t mode, uint32_t len, const char *text)
{
    if (transId == 0 || len == 0) {
        return 0;
    }
    // A longer text would be copied past the buffer's data area.
    if (len > SHELL_OUT_DATA) {
        len = SHELL_OUT_DATA;
    }
    uint32_t intSave = KRX_IntLock();
    ShellOutputBuffer *b = osAgentFindBuffer(transId);
    if (mode != 2) {
        // With 500 bytes held, a text of 12 still fits exactly, while one of 20 would make 520. In
        // that case the 500 go out and the 20 become the new contents.
        if (b != nullptr && b->uwLen + len <= SHELL_OUT_DATA) {
            memcpy(b->pcData + b->uwLen, text, len);
            b->uwLen += len;
            KRX_IntRestore(intSave);
            return 0;
        }
        KRX_IntRestore(intSave);
        if (b == nullptr) {
            // No buffer to collect in, so the text goes out as a reply of its own. Status 1 keeps
            // the transaction open on the server.
            return osAgentSendReply(transId, 1, 1, text, (uint32_t)osShellStrnlen(text, len));
        }
        uint32_t held = b->uwLen;
        b->uwLen = 0;
        uint32_t ret = osAgentSendReply(transId, 1, 1, b->pcData, (uint32_t)osShellStrnlen(b->pcData, held));
        // The new text stays in the buffer even when the held text's reply
        // could not be allocated: dropping it as well would lose it.
        memset(b->pcData, 0, SHELL_OUT_DATA);
        memcpy(b->pcData, text, len);
        b->uwLen = len;
        return ret;
    }
    KRX_IntRestore(intSave);
    // The held text goes first, otherwise the server would write the two in the wrong order. Both
    // results are combined, so a failure of either one shows up as a value other than 0.
    uint32_t ret = 0;
    if (b != nullptr && b->uwLen != 0) {
        ret = osAgentSendReply(transId, 1, 1, b->pcData, (uint32_t)osShellStrnlen(b->pcData, b->uwLen));
        memset(b->pcData, 0, SHELL_OUT_DATA);
        b->uwLen = 0;
    }
    return ret | osAgentSendReply(transId, 2, 1, text, (uint32_t)osShellStrnlen(text, len));
}

// Ends a command on the agent's side: sends what is still in the buffer together with the status,
// then frees the buffer. Status 0 makes the server close the transaction, so output sent for this
// id afterwards is not written.
void osAgentRspToSvr(uint32_t transId, uint32_t status)
{
    uint32_t intSave = KRX_IntLock();
    ShellOutputBuffer *b = osAgentFindBuffer(transId);
    if (b != nullptr) {
        // Taken out of the list before the reply is built, so from here on no lookup returns it
        // and it can be read and freed without the lock.
        osListDel(b);
    }
    KRX_IntRestore(intSave);
    uint32_t len = b != nullptr ? (uint32_t)osShellStrnlen(b->pcData, b->uwLen) : 0u;
    (void)osAgentSendReply(transId, 1, status, b != nullptr ? b->pcData : "", len);
    if (b != nullptr) {
        (void)KRX_MemFree(OS_MID_SHELL, b);
    }
}

static uint32_t osAgentTargetShellMsgProc(uint32_t, uint8_t *msg)
{
    uint32_t id;
    memcpy(&id, msg + 4, 4);
    // Recorded before the command runs, so that code called by it can find the transaction its
    // output belongs to.
    g_uwTransID[g_ucLocalCoreID] = id;
    if (msg[0] == 12) {
        // The text is terminated here again, at byte 335, so the command parser stops inside the
        // message whatever was copied in.
        msg[SHELL_AGT_TEXT_OFF + 319] = 0;
        (void)osShellExcCmdLine(id, (char *)msg + SHELL_AGT_TEXT_OFF);
    }
    return 0;
}

uint32_t osAgentTargetShellMsgProcInstall(void)
{
    // Until this has run, osAgentMsgDispatch takes messages off the queue and drops them with
    // result 0.
    g_pfnAgentMsgProc = osAgentTargetShellMsgProc;
    return 0;
}

// Tells the server which core and task this agent is. The message is handled by
// osSvrRegisterAgentInfo, so the offsets 4 and 8 and the byte order must agree with it.
OS_SHELL_BY_NAME static uint32_t osAgentCoreRegister(uint32_t svrTask)
{
    uint8_t *m = (uint8_t *)KRX_MsgAlloc(0, 16, 4);
    if (m == nullptr) {
        return OS_ERRNO_SHELL_REPLY_NO_MEMORY;
    }
    memset(m, 0, 16);
    m[0] = 5;
    osPutBe32(m + 4, g_ucLocalCoreID);
    osPutBe32(m + 8, m_stAgentInfov1[g_ucLocalCoreID].uwAgtTaskId);
    uint32_t ret = KRX_MsgQSend(m, SHELL_MSG_ID_REG, svrTask, 0);
    if (ret != 0) {
        osShellReport(ret);
        (void)KRX_MsgDelete(m);
    }
    return ret;
}

// The agent's start: its output buffers, the server's id, its registration.
static void osAgentStart(void)
{
    uint8_t core = g_ucLocalCoreID;
    // The buffer list is linked first, because output lookups treat a null link as an agent that
    // has not started.
    osListInit(&m_stAgentInfov1[core].stHead);
    g_aucInitAgtFlag[core] = 1;
    uint32_t svr = 0;
    uint32_t ret = KRX_HuntByName(g_ucServerCoreID, "shsvr", &svr);
    // A failed lookup is reported and start-up goes on with id 0, so the agent still enters its
    // loop.
    if (ret != 0) {
        osShellReport(ret);
    }
    m_stAgentInfov1[core].uwSvrTaskId = svr;
    ret = osAgentCoreRegister(svr);
    if (ret != 0) {
        osShellReport(ret);
    }
}

// The agent's message handler, when one is installed.
OS_SHELL_BY_NAME static uint32_t osAgentMsgDispatch(uint32_t sender, uint8_t *msg)
{
    return g_pfnAgentMsgProc != nullptr ? g_pfnAgentMsgProc(sender, msg) : 0u;
}

// One turn of the agent: receive one message and handle it; true when one came.
static bool osAgentTurn(uint32_t timeout)
{
    void *msg = nullptr;
    uint32_t msgId = 0;
    uint32_t sender = 0;
    if (KRX_MsgQRecv(&msg, &msgId, &sender, 0, timeout) != 0 || msg == nullptr) {
        return false;
    }
    // A message with this id is dropped without being handled, but it still counts as a turn and
    // is deleted like the others.
    if (msgId != SHELL_MSG_ID_DISCARD) {
        uint32_t ret = osAgentMsgDispatch(sender, (uint8_t *)msg);
        if (ret != 0) {
            osShellReport(ret);
        }
    }
    (void)KRX_MsgDelete(msg);
    return true;
}

static void osAgentTask(uint32_t, uint32_t, uint32_t, uint32_t)
{
    osAgentStart();
    // Start-up work is done once before the loop; after that the task sleeps in the receive until
    // a message comes.
    for (;;) {
        (void)osAgentTurn(OS_MSG_WAIT_FOREVER);
    }
}

uint32_t osAgentTaskInit(void)
{
    uint8_t core = g_ucLocalCoreID;
    // Priority is configured per core, while the stack size is common.
    uint32_t ret = osShellCreateTask("ShellAgent", (uint16_t)g_aucHshellAgtPrority[core], g_uwAgtStackSize,
                                     osAgentTask, &g_uwShellAgtTaskID);
    if (ret == 0) {
        m_stAgentInfov1[core].uwAgtTaskId = g_uwShellAgtTaskID;
    }
    return ret;
}

// ---- host debug channel -----------------------------------------------------------------
// Messages of a host debugging tool over a byte channel. No channel driver
// delivers them in this system; osChannelMsgProc is the entry one would call.

#define SHELL_COLLECT_MSG_SIZE  1100u
// The host message begins with 24 bytes that are copied as they are: bytes 4 to 7 are rewritten as
// the length in an answer, and bytes 8 to 15 are the name.
#define SHELL_HOST_HEAD_LEN     24u
#define SHELL_HOST_TEXT_OFF     32u
#define SHELL_MSG_ID_COLLECT    0u
#define SHELL_MSG_ID_DEBUG      2u
#define SHELL_MSG_ID_OUTPUT     10u
#define SHELL_MSG_ID_DEBUGEX    11u
#define SHELL_SUB_SIZE          76u

struct ShellDbgAccount {
    uint32_t uwTermWord;
    uint16_t usZero;
    uint16_t usPad;
    uint32_t auwOne[2];
    char acName[16];
};

// The account the tool must log in with (set by osChannelInit).
ShellDbgAccount m_stDbgAcsLocalData;

uint32_t g_uwStatChannelDbgProc;
uint32_t g_uwStatChannelDbgRSP;
uint32_t g_uwStatChannelRecv;
uint32_t g_uwStatChannelColl;
uint32_t g_uwStatChannelDbg;
uint32_t g_uwStatChannelDbgEx;

ShellHostStat g_stHShellStatInfo[1];

// One terminal that wants the output of one agent. It carries its own copy of the request's header
// and terminal, so it goes on working after the transaction it came from is closed.
struct ShellOutputSub {
    ShellOutputSub *pstNext;
    ShellOutputSub *pstPrev;
    uint32_t auwHeader[13];
    uint32_t uwAgent;
    uint16_t usTermType;
    uint16_t usTermSubType;
    uint32_t uwCoreId;
    uint32_t uwSpare;
};
static_assert(sizeof(ShellOutputSub) == SHELL_SUB_SIZE, "output subscription size");

// Linked to itself at compile time, so a walk is valid even before the server has run
// osDbgSrvOutputInit.
static ShellOutputSub m_stOutputSubs = {&m_stOutputSubs, &m_stOutputSubs, {}, 0, 0, 0, 0, 0};
// One bit per core for the collect in progress: the cores asked and the cores that have answered.
// They are equal when the last answer is in, which works for core ids below 32.
static uint32_t m_uwCollectAsked;
static uint32_t m_uwCollectAnswered;

void osChannelInit(void)
{
    g_uwStatChannelDbgProc = 0;
    g_uwStatChannelDbgRSP = 0;
    g_uwStatChannelRecv = 0;
    g_uwStatChannelColl = 0;
    g_uwStatChannelDbg = 0;
    g_uwStatChannelDbgEx = 0;
    memset(g_stHShellStatInfo, 0, sizeof(g_stHShellStatInfo));
    memset(&m_stDbgAcsLocalData, 0, sizeof(m_stDbgAcsLocalData));
    // Terminal type in the upper half and subtype in the lower one, the layout
    // osShellTermWordSplit takes apart: type 4, subtype 0.
    m_stDbgAcsLocalData.uwTermWord = 0x40000u;
    m_stDbgAcsLocalData.auwOne[0] = 1;
    m_stDbgAcsLocalData.auwOne[1] = 1;
    memcpy(m_stDbgAcsLocalData.acName, "vexo", 4);
}

// No subscription and no collect request (caller holds interrupts disabled).
static void osDbgSrvOutputInit(void)
{
    osListInit(&m_stOutputSubs);
    m_uwCollectAsked = 0;
    m_uwCollectAnswered = 0;
}

static void osShellTermWordSplit(uint8_t *msg, uint32_t termWord)
{
    osPutBe16(msg + 52, (uint16_t)(termWord >> 16));
    osPutBe16(msg + 54, (uint16_t)termWord);
}

void osChannelAddMsgHead(uint8_t *chl, const uint8_t *host)
{
    memcpy(chl, host, SHELL_HOST_HEAD_LEN);
}

// Copies the n bytes of the host message's field at `off`, as far as the
// message of hostLen bytes holds them; the form keeps zeros for the rest.
static void osChannelTakeField(uint8_t *dst, const uint8_t *host, uint32_t hostLen, uint32_t off, uint32_t n)
{
    // With a 30-byte message, a 7-byte field at 28 yields 2 bytes. A message that ends at or
    // before off leaves dst untouched, which is why the form has to be cleared beforehand.
    if (hostLen > off) {
        memcpy(dst, host + off, hostLen - off < n ? hostLen - off : n);
    }
}

// The list name is up to 7 bytes at 28, as far as the message goes.
static void osChannelAddCollectBody(uint8_t *chl, const uint8_t *host, uint32_t hostLen, uint32_t termWord)
{
    osChannelAddMsgHead(chl, host);
    osShellTermWordSplit(chl, termWord);
    osChannelTakeField(chl + 56, host, hostLen, 20, 2);
    osChannelTakeField(chl + 60, host, hostLen, 24, 4);
    // Seven bytes at most, so byte 71 of the cleared form stays zero and the name can be compared
    // as a string.
    osChannelTakeField(chl + 64, host, hostLen, 28, 7);
}

void osChannelAddCollectMsgBody(uint8_t *chl, const uint8_t *host, uint32_t termWord)
{
    // Without a length from the caller the full layout is assumed, 28 + 7 = 35 bytes, and host
    // must have that many.
    osChannelAddCollectBody(chl, host, 35u, termWord);
}

// The command text is what the message holds after byte 32, at most 319 bytes.
static void osChannelAddDiagBody(uint8_t *chl, const uint8_t *host, uint32_t hostLen, uint32_t termWord)
{
    osChannelAddMsgHead(chl, host);
    osShellTermWordSplit(chl, termWord);
    osChannelTakeField(chl + 56, host, hostLen, 20, 2);
    osChannelTakeField(chl + 60, host, hostLen, 24, 4);
    osChannelTakeField(chl + 64, host, hostLen, 28, 4);
    // The test avoids a wrap for messages that end before the text. A 40-byte message has 8 bytes
    // of text, one of 28 has none.
    uint32_t n = hostLen > SHELL_HOST_TEXT_OFF ? hostLen - SHELL_HOST_TEXT_OFF : 0u;
    memcpy(chl + SHELL_CHL_TEXT_OFF, host + SHELL_HOST_TEXT_OFF, n < 319u ? n : 319u);
}

void osChannelAddDiagMsgBody(uint8_t *chl, const uint8_t *host, uint32_t termWord)
{
    // Reads up to 32 + 319 = 351 bytes, so a host buffer passed here must be at least that long.
    osChannelAddDiagBody(chl, host, SHELL_HOST_TEXT_OFF + 319u, termWord);
}

uint32_t osChannelHeartMsgProc(const uint8_t *)
{
    return 0;
}

// Compares the user name at byte 28 with the account (terminator included);
// a name that does not end inside the message is a different name.
static uint32_t osChannelAccountCheck(const uint8_t *msg, uint32_t len, uint32_t termWord)
{
    (void)termWord;
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_CHL_NULL_MSG;
    }
    uint8_t *verdict = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, 32);
    if (verdict == nullptr) {
        return OS_ERRNO_SHELL_CHL_NO_MEMORY;
    }
    memset(verdict, 0, 32);
    memcpy(verdict, msg, SHELL_HOST_HEAD_LEN);
    uint32_t core = 0;
    osChannelTakeField((uint8_t *)&core, msg, len, 24, 4);
    if (core == 0) {
        const char *name = (const char *)msg + 28;
        uint32_t room = len > 28u ? len - 28u : 0u;
        uint32_t n = osShellStrnlen(name, room);
        uint32_t want = (uint32_t)strlen(m_stDbgAcsLocalData.acName);
        uint32_t differ = (n == room || n != want || memcmp(name, m_stDbgAcsLocalData.acName, n) != 0) ? 1u : 0u;
        osPutBe32(verdict + 24, differ);
    }
    (void)KRX_MemFree(OS_MID_SHELL, verdict);
    return 0;
}

uint32_t osChannelAccountMsgProc(const uint8_t *msg, uint32_t termWord)
{
    return osChannelAccountCheck(msg, SHELL_HOST_TEXT_OFF + 16u, termWord);
}

static uint32_t osChannelDbgMsg(uint32_t termWord, const uint8_t *msg, uint32_t len)
{
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_CHL_NULL_MSG;
    }
    const char *name = (const char *)msg + 8;
    // The counts 8, 6 and 8 take in the terminator. That is what keeps "debugex" from matching
    // "debug" and rejects names that merely begin with a known one.
    if (osStrnicmp(name, "collect", 8) == 0) {
        uint8_t *chl = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, SHELL_COLLECT_MSG_SIZE);
        if (chl == nullptr) {
            return OS_ERRNO_SHELL_COLLECT_NO_MEMORY;
        }
        memset(chl, 0, SHELL_COLLECT_MSG_SIZE);
        osChannelAddCollectBody(chl, msg, len, termWord);
        uint32_t ret = osSvrMsgDispatch(1, chl);
        (void)KRX_MemFree(OS_MID_SHELL, chl);
        return ret;
    }
    bool dbg = osStrnicmp(name, "debug", 6) == 0;
    bool dbgEx = osStrnicmp(name, "debugex", 8) == 0;
    if (!dbg && !dbgEx) {
        return OS_ERRNO_SHELL_CHL_UNKNOWN_MSG;
    }
    uint8_t *chl = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, SHELL_CHL_MSG_SIZE);
    if (chl == nullptr) {
        return OS_ERRNO_SHELL_CHL_NO_MEMORY;
    }
    memset(chl, 0, SHELL_CHL_MSG_SIZE);
    osChannelAddDiagBody(chl, msg, len, termWord);
    // Kind 2 reaches osDebugReq and kind 5 osDebugReqEx. Both have finished with the form when the
    // call returns, so it is freed right after.
    uint32_t ret = osSvrMsgDispatch(dbg ? 2u : 5u, chl);
    (void)KRX_MemFree(OS_MID_SHELL, chl);
    return ret;
}

uint32_t osChannelDbgMsgProc(uint32_t termWord, const uint8_t *msg)
{
    return osChannelDbgMsg(termWord, msg, SHELL_HOST_TEXT_OFF + 319u);
}

// Entry for a message from a host tool: checks that it holds the 24-byte head and a terminated
// name, then selects by name. A malformed message is ignored with result 0, while an unknown name
// gives an error from osChannelDbgMsg.
uint32_t osChannelMsgProc(const uint8_t *msg, uint32_t len, uint32_t termType)
{
    // The name field is eight bytes; a name that fills them has no terminator.
    if (msg == nullptr || len <= 23u || osShellStrnlen((const char *)msg + 8, 8) > 7u) {
        return 0;
    }
    const char *name = (const char *)msg + 8;
    if (osStrnicmp(name, "heart", 6) == 0) {
        uint32_t intSave = KRX_IntLock();
        uint32_t ret = osChannelHeartMsgProc(msg);
        KRX_IntRestore(intSave);
        return ret;
    }
    if (osStrnicmp(name, "account", 8) == 0) {
        return osChannelAccountCheck(msg, len, termType << 16);
    }
    g_uwStatChannelDbgProc++;
    // The terminal type moves into the upper half of the terminal word, so type 4 becomes
    // 0x00040000 with subtype 0.
    return osChannelDbgMsg(termType << 16, msg, len);
}

static void osShellTransFromChannel(const uint8_t *chl, ShellTransRecord *rec)
{
    memset(rec, 0, sizeof(*rec));
    // Thirteen words are the first 52 bytes of the form. The terminal fields begin right behind
    // them.
    for (uint32_t i = 0; i < 13; i++) {
        rec->auwHeader[i] = osGetBe32(chl + 4u * i);
    }
    rec->uwCoreId = osGetBe32(chl + 60);
    rec->usTermType = osGetBe16(chl + 52);
    rec->usTermSubType = osGetBe16(chl + 54);
}

static void osShellRspHead(uint8_t *rsp, const ShellTransRecord *rec)
{
    for (uint32_t i = 0; i < 13; i++) {
        osPutBe32(rsp + 4u * i, rec->auwHeader[i]);
    }
    osPutBe16(rsp + 52, rec->usTermType);
    osPutBe16(rsp + 54, rec->usTermSubType);
    osPutBe32(rsp + 60, rec->uwCoreId);
}

// Answers a request with a text from the server itself, without asking an agent. err is the
// request's form, and its first 64 bytes already have the response's layout, terminal and core
// included.
uint32_t osDbgsrvRspErrorv(const char *text, const uint8_t *err)
{
    // Counts the terminator, as the length field at 76 does in the other responses. For a text of
    // 3 characters len is 4 and 84 of 88 bytes are used.
    uint32_t len = (uint32_t)strlen(text) + 1u;
    uint32_t size = ((len + 80u) & ~3u) + 4u;
    uint8_t *rsp = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, size);
    if (rsp == nullptr) {
        return OS_ERRNO_SHELL_SVR_NO_MEMORY;
    }
    memset(rsp, 0, size);
    memcpy(rsp, err, 64);
    osPutBe32(rsp + 64, 1);
    osPutBe32(rsp + 72, 0);
    osPutBe32(rsp + 76, len);
    memcpy(rsp + 80, text, len);
    uint32_t ret = osResMsgToChannel(2, rsp);
    (void)KRX_MemFree(OS_MID_SHELL, rsp);
    return ret;
}

// The agent task of a core. The request runs in the context that delivered
// it while the server task may register agents or reset the list: the walk
// runs with interrupts disabled, as every use of the agent list does.
static uint32_t osShellAgentOfCore(uint32_t core)
{
    // Agent of this core as the default, used when no agent has registered for the requested one.
    uint32_t task = m_stAgentInfov1[0].uwAgtTaskId;
    uint32_t intSave = KRX_IntLock();
    // The null test covers a request that arrives before the server has linked the list.
    for (ShellAgentNode *n = m_stDbgSrvInfov1.stAgents.pstNext; n != nullptr && n != &m_stDbgSrvInfov1.stAgents;
         n = n->pstNext) {
        if (n->uwCoreId == core) {
            task = n->uwTaskId;
            break;
        }
    }
    KRX_IntRestore(intSave);
    return task;
}

// Common path of both debug requests; they differ in the kind byte, the message id and the
// counters. The transaction opened here is closed again if the agent's message cannot be allocated
// or sent, since no reply would come to close it.
static uint32_t osDebugRequest(uint8_t *chl, uint8_t kind, uint32_t msgId, uint32_t *req, uint32_t *sent)
{
    ShellTransRecord rec;
    osShellTransFromChannel(chl, &rec);
    uint32_t id = 0;
    uint32_t ret = DBG_TaskMgrTransSpawn(&rec, &id);
    if (ret != 0) {
        // The user is told at the terminal, and the result is that of writing the text.
        return osDbgsrvRspErrorv("\r\n Diag command cann't spawn TransId!!\r\n", chl);
    }
    uint8_t *am = (uint8_t *)KRX_MsgAlloc(0, SHELL_AGT_MSG_SIZE, 4);
    if (am == nullptr) {
        (void)DBG_TaskMgrTransSplit(id, &rec, 1);
        return OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY;
    }
    memset(am, 0, SHELL_AGT_MSG_SIZE);
    am[0] = kind;
    memcpy(am + 2, chl + 56, 2);
    osPutBe32(am + 4, id);
    memcpy(am + 8, chl + 60, 4);
    memcpy(am + 12, chl + 64, 4);
    memcpy(am + SHELL_AGT_TEXT_OFF, chl + SHELL_CHL_TEXT_OFF, 319);
    // Message byte 335, behind the 319 copied characters, keeps the text terminated.
    am[SHELL_AGT_TEXT_OFF + 319] = 0;
    (*req)++;
    // The request counter went up just before and the send counter follows on success, so their
    // difference is the number of failed sends.
    ret = KRX_MsgQSend(am, msgId, osShellAgentOfCore(rec.uwCoreId), 0);
    if (ret != 0) {
        osShellReport(ret);
        (void)KRX_MsgDelete(am);
        (void)DBG_TaskMgrTransSplit(id, &rec, 1);
        return ret;
    }
    (*sent)++;
    return 0;
}

OS_SHELL_BY_NAME static uint32_t osDebugReq(uint8_t *msg)
{
    ShellHostStat *st = &g_stHShellStatInfo[0];
    return osDebugRequest(msg, 2, SHELL_MSG_ID_DEBUG, &st->uwDbgReq, &st->uwDbgSend);
}

OS_SHELL_BY_NAME static uint32_t osDebugReqEx(uint8_t *msg)
{
    ShellHostStat *st = &g_stHShellStatInfo[0];
    return osDebugRequest(msg, 11, SHELL_MSG_ID_DEBUGEX, &st->uwDbgExReq, &st->uwDbgExSend);
}

// A collect's list name, with its terminator, is one of the known names
// exactly; only message names are taken in any case.
static bool osCollectListIs(const char *list, const char *name)
{
    // Includes the terminator in the comparison: "cmd" is compared over 4 bytes, so "cmds" does
    // not match.
    return strncmp(list, name, strlen(name) + 1u) == 0;
}

// Asks the registered agents for a list, one message and one transaction per agent, so that each
// answer can be matched to its core. Lists other than "cmd" and "comp" are ignored with result 0.
OS_SHELL_BY_NAME static uint32_t osSvrCollectMsgProc(uint8_t *msg, uint32_t kind)
{
    if (kind == 5) {
        return osSvrRegisterAgentInfo(msg);
    }
    const char *list = (const char *)msg + 64;
    if (!osCollectListIs(list, "cmd") && !osCollectListIs(list, "comp")) {
        return 0;
    }
    // A new collect starts with empty masks, so answers counted for an earlier one cannot complete
    // it.
    m_uwCollectAsked = 0;
    m_uwCollectAnswered = 0;
    ShellTransRecord rec;
    osShellTransFromChannel(msg, &rec);
    // Keeps the agent list and the masks still during the whole walk, so the set of cores asked
    // matches the messages sent.
    uint32_t intSave = KRX_IntLock();
    (void)KRX_TaskLock();
    for (ShellAgentNode *n = m_stDbgSrvInfov1.stAgents.pstNext; n != &m_stDbgSrvInfov1.stAgents; n = n->pstNext) {
        uint8_t *am = (uint8_t *)KRX_MsgAlloc(0, 24, 4);
        if (am == nullptr) {
            (void)KRX_TaskUnlock();
            KRX_IntRestore(intSave);
            return OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY;
        }
        memset(am, 0, 24);
        // The record is shared by the whole walk. Setting the core anew before the spawn gives
        // each transaction the core of its own agent.
        rec.uwCoreId = n->uwCoreId;
        uint32_t id = 0;
        if (DBG_TaskMgrTransSpawn(&rec, &id) != 0) {
            (void)osDbgsrvRspErrorv("\r\n No memory to debug!!\r\n", msg);
        }
        m_uwCollectAsked |= 1u << n->uwCoreId;
        am[0] = 0;
        memcpy(am + 2, msg + 56, 2);
        osPutBe32(am + 4, id);
        memcpy(am + 8, &n->uwCoreId, 4);
        // Bytes 12 to 18; the cleared byte 19 ends the name.
        memcpy(am + 12, list, 7);
        uint32_t ret = KRX_MsgQSend(am, SHELL_MSG_ID_COLLECT, n->uwTaskId, 0);
        if (ret != 0) {
            osShellReport(ret);
            (void)KRX_MsgDelete(am);
        }
    }
    (void)KRX_TaskUnlock();
    KRX_IntRestore(intSave);
    return 0;
}

// Size in bytes of one record of a list, or 0 for an unknown name, which osChannelFromSevCollect
// turns into an error.
static uint32_t osCollectRecordSize(const char *list)
{
    if (osCollectListIs(list, "proc")) {
        return 44;
    }
    if (osCollectListIs(list, "comp")) {
        return 40;
    }
    return osCollectListIs(list, "cmd") ? 48u : 0u;
}

// Passes an agent's answer to a collect on to the terminal. An agent answers once, so the
// transaction is closed at the lookup, before the list name is examined.
OS_SHELL_BY_NAME static uint32_t osCollectRes(uint8_t *answer)
{
    ShellTransRecord rec;
    uint32_t ret = DBG_TaskMgrTransSplit(osGetBe32(answer + 4), &rec, 1);
    if (ret != 0) {
        return ret;
    }
    const char *list = (const char *)answer + 12;
    bool cmd = osCollectListIs(list, "cmd");
    if (!cmd && !osCollectListIs(list, "comp")) {
        return 0;
    }
    if (cmd) {
        // With cores 0 and 1 asked the mask is 3. The answer of core 1 gives 2 and writes 0 at
        // byte 20; the answer of core 0 then gives 3 and writes 1, which marks the last one.
        m_uwCollectAnswered |= 1u << osGetBe32(answer + 8);
        osPutBe32(answer + 20, m_uwCollectAnswered == m_uwCollectAsked ? 1u : 0u);
    }
    uint8_t *rsp = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, 64);
    if (rsp == nullptr) {
        osShellReport(OS_ERRNO_SHELL_SVR_NO_MEMORY);
        return OS_ERRNO_SHELL_SVR_NO_MEMORY;
    }
    memset(rsp, 0, 64);
    osShellRspHead(rsp, &rec);
    // The body is not copied; the response carries its address. This needs 32-bit addresses, and
    // the answer must stay allocated until the hook returns, which holds because osShSvrTurn
    // deletes it after the handler.
    uint32_t body = (uint32_t)(uintptr_t)(answer + 8);
    memcpy(rsp + 56, &body, 4);
    g_stHShellStatInfo[0].uwCollFwd++;
    ret = osResMsgToChannel(1, rsp);
    (void)KRX_MemFree(OS_MID_SHELL, rsp);
    return ret;
}

// Sends a collect answer as a small head and the address of its body, so long lists need no second
// copy. The hook gets 24 as the head's length, 1 as its third argument and the body's length as
// the fourth.
static uint32_t osChannelFromSevCollect(uint8_t *rsp, ShellSubmitHook hook)
{
    uint32_t bodyAddr = 0;
    memcpy(&bodyAddr, rsp + 56, 4);
    const uint8_t *body = (const uint8_t *)(uintptr_t)bodyAddr;
    uint32_t recSize = osCollectRecordSize((const char *)body + 4);
    if (recSize == 0) {
        return OS_ERRNO_SHELL_COLLECT_LIST;
    }
    // Twenty bytes of body head and the records. Three "comp" records give 40 * 3 + 20 = 140, and
    // the frame's length field gets 164.
    uint32_t bodyLen = recSize * osGetBe32(body + 16) + 20u;
    uint8_t frame[32];
    memset(frame, 0, sizeof(frame));
    memcpy(frame, rsp, 24);
    osPutBe32(frame + 4, bodyLen + 24u);
    memcpy(frame + 24, &bodyAddr, 4);
    // The record sizes and the 20 are multiples of 4, so the rounding drops nothing.
    return hook != nullptr ? hook(frame, 24, 1, bodyLen & ~3u) : 0u;
}

// Turns an agent's output on or off for the terminal of a transaction, which stays open. count
// receives how many subscriptions the agent has afterwards, those of other terminals included.
// Enabling twice keeps a single subscription.
uint32_t osDbgSrvProcRealSetv(uint32_t agent, uint32_t transId, uint32_t enable, uint32_t *count)
{
    ShellTransRecord rec;
    uint32_t ret = DBG_TaskMgrTransSplit(transId, &rec, 0);
    if (ret != 0) {
        return ret;
    }
    uint32_t n = 0;
    bool matched = false;
    uint32_t intSave = KRX_IntLock();
    for (ShellOutputSub *s = m_stOutputSubs.pstNext; s != &m_stOutputSubs;) {
        // Read before the node may be freed, since its link is gone after that.
        ShellOutputSub *next = s->pstNext;
        if (s->uwAgent == agent) {
            if (s->usTermType == rec.usTermType && s->usTermSubType == rec.usTermSubType) {
                matched = true;
                if (enable == 0) {
                    osListDel(s);
                    KRX_IntRestore(intSave);
                    (void)KRX_MemFree(OS_MID_SHELL, s);
                    intSave = KRX_IntLock();
                    s = next;
                    // Skips the count, so a removed subscription is not included in n.
                    continue;
                }
            }
            n++;
        }
        s = next;
    }
    if (!matched && enable != 0) {
        // The node is allocated and filled with interrupts enabled, and they are disabled again
        // just for linking it in.
        KRX_IntRestore(intSave);
        ShellOutputSub *s = (ShellOutputSub *)KRX_MemAlloc(OS_MID_SHELL, 0, SHELL_SUB_SIZE);
        if (s == nullptr) {
            return OS_ERRNO_SHELL_SVR_NO_MEMORY;
        }
        memset(s, 0, SHELL_SUB_SIZE);
        memcpy(s->auwHeader, rec.auwHeader, sizeof(s->auwHeader));
        s->uwAgent = agent;
        s->usTermType = rec.usTermType;
        s->usTermSubType = rec.usTermSubType;
        s->uwCoreId = rec.uwCoreId;
        intSave = KRX_IntLock();
        osListAddNewest(&m_stOutputSubs, s);
        n++;
    }
    KRX_IntRestore(intSave);
    if (count != nullptr) {
        *count = n;
    }
    return 0;
}

// Handles an agent's request about its output: byte 4 says on or off, byte 8 names the transaction
// whose terminal is meant.
uint32_t osDbgSrvMsgOutputSetv(const uint8_t *msg, uint32_t agent)
{
    if (msg == nullptr) {
        return OS_ERRNO_SHELL_REG_MSG_NULL;
    }
    uint32_t count = 0;
    uint32_t ret = osDbgSrvProcRealSetv(agent, osGetBe32(msg + 8), osGetBe32(msg + 4), &count);
    if (ret != 0) {
        return ret;
    }
    uint8_t *am = (uint8_t *)KRX_MsgAlloc(0, 16, 4);
    if (am == nullptr) {
        return OS_ERRNO_SHELL_AGT_MSG_NO_MEMORY;
    }
    memset(am, 0, 16);
    am[0] = 10;
    // Reports whether anyone is still listening, not what was asked. If two terminals are
    // subscribed and one leaves, count is 1 and the agent is told to go on.
    osPutBe32(am + 4, count != 0 ? 1u : 0u);
    ret = KRX_MsgQSend(am, SHELL_MSG_ID_OUTPUT, agent, 0);
    if (ret != 0) {
        osShellReport(ret);
        (void)KRX_MsgDelete(am);
    }
    return ret;
}

// Copies one piece of agent output to each terminal subscribed to that agent, as kind 3, which
// gives the frame the name "report". The first failure ends the walk and is returned.
uint32_t osDbgsrvMsgOutputProcv(const uint8_t *reply, uint32_t agent)
{
    // As for the console: never copy past what the reply holds (a length
    // field beyond it would read past the message and, near 2^32, wrap the
    // response's size so the copy writes past it).
    uint32_t len = osShellReplyTextLen(reply, KRX_MsgLength(reply));
    uint32_t size = ((len + 80u) & ~3u) + 4u;
    uint32_t ret = 0;
    // Held across the hook calls so that no subscription can be removed under the walk. A hook
    // reached from here runs with interrupts disabled and must not wait.
    uint32_t intSave = KRX_IntLock();
    for (ShellOutputSub *s = m_stOutputSubs.pstNext; s != &m_stOutputSubs && ret == 0; s = s->pstNext) {
        if (s->uwAgent != agent) {
            continue;
        }
        uint8_t *rsp = (uint8_t *)KRX_MemAlloc(OS_MID_SHELL, 0, size);
        if (rsp == nullptr) {
            ret = OS_ERRNO_SHELL_SVR_NO_MEMORY;
            break;
        }
        memset(rsp, 0, size);
        ShellTransRecord rec;
        memcpy(rec.auwHeader, s->auwHeader, sizeof(rec.auwHeader));
        rec.uwCoreId = s->uwCoreId;
        rec.usTermType = s->usTermType;
        rec.usTermSubType = s->usTermSubType;
        osShellRspHead(rsp, &rec);
        memcpy(rsp + 56, reply + 2, 2);
        memcpy(rsp + 64, reply + 12, 4);
        memcpy(rsp + 72, reply + 20, 4);
        osPutBe32(rsp + 76, len);
        memcpy(rsp + 80, reply + 28, len);
        ret = osResMsgToChannel(3, rsp);
        (void)KRX_MemFree(OS_MID_SHELL, rsp);
    }
    KRX_IntRestore(intSave);
    return ret;
}

uint8_t Uart_char2Hex(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return (uint8_t)(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return (uint8_t)(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return (uint8_t)(c - 'A' + 10);
    }
    // Outside the range 0 to 15, so a caller can tell a character that is no hex digit from a
    // value.
    return 0xff;
}

uint8_t hshellHex2Char(uint8_t v)
{
    // The mask keeps the index inside the 16 digits: 0x1a gives 'a', and the upper half of v is
    // ignored.
    return (uint8_t)"0123456789abcdef"[v & 0xfu];
}

// ---- start-up as software interrupts -----------------------------------------------------
// The same server and agent as software interrupts: each activation handles
// one message as one turn of the task loops does.

static uint8_t g_ucInitFlag;
static uint8_t s_ucAgentSwiStarted;

void osShSvrSwi(uint32_t)
{
    // The set-up that the task does before its loop is done on the first activation, and the flag
    // keeps later ones from emptying the agent list.
    if (g_ucInitFlag == 0) {
        osShSvrListsInit();
        g_ucInitFlag = 1;
    }
    // A software interrupt must not block, so an empty queue ends the turn at once.
    osShSvrTurn(OS_MSG_NO_WAIT);
}

void osAgentSwi(uint32_t)
{
    if (s_ucAgentSwiStarted == 0) {
        osAgentStart();
        s_ucAgentSwiStarted = 1;
    }
    // Counts turns that took a message; an activation that finds the queue empty is not counted.
    if (osAgentTurn(OS_MSG_NO_WAIT)) {
        g_stHShellStatInfo[g_ucLocalCoreID].uwSwiAgent++;
    }
}

static uint32_t osShellSwiStart(const char *name, uint16_t prio, SwiProcFunc entry, uint32_t *id)
{
    SwiInitParam param;
    memset(&param, 0, sizeof(param));
    param.pfnHandler = entry;
    param.usPriority = prio;
    param.pcName = name;
    uint32_t ret = KRX_SwiCreate(id, &param);
    // Activated once right after creation, so that the first run does the start-up work without
    // waiting for a message.
    return ret != 0 ? ret : KRX_SwiActivate(*id);
}

uint32_t osShSvrSwiInit(void)
{
    // Must succeed before the software interrupt exists, since its first turn uses the handler
    // installed there.
    uint32_t ret = osShSvrInit();
    if (ret != 0) {
        return ret;
    }
    ret = osShellSwiStart("shsvr", g_ucHshellSvrPrority, osShSvrSwi, &g_uwShellSvrTaskID);
    if (ret == 0) {
        m_stDbgSrvInfov1.uwTaskId = g_uwShellSvrTaskID;
    }
    return ret;
}

uint32_t osAgentSwiInit(void)
{
    uint8_t core = g_ucLocalCoreID;
    uint32_t id = 0;
    uint32_t ret = osShellSwiStart("shagt", (uint16_t)g_aucHshellAgtPrority[core], osAgentSwi, &id);
    // The ids are published on success alone, so a failed start leaves the earlier values in
    // place.
    if (ret == 0) {
        g_uwShellAgtTaskID = id;
        m_stAgentInfov1[core].uwAgtTaskId = id;
    }
    return ret;
}
