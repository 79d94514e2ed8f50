// Shell line editor (runs in the UART receive interrupt, one character at a
// time), the command history and the `h` command, and TAB completion (runs
// in the agent).
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_print.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"

// Edits one command line in place: KRX_SendChrToShell takes a key, echoes it, updates the shared
// buffer, length and cursor, and keeps the terminal in step with backspaces and reprinted text.
// Enter hands the line on through osChannelUartRecvDeal, then the line state is reset. A history
// held in two linked lists feeds earlier lines back on the arrow keys. TAB blocks further keys and
// sends a request for osShellTAB, which extends the word at the cursor from the quick commands and
// the symbols. The cursor stays between 0 and the line length.
char g_acUartRcvBuf[OS_SHELL_RCV_BUF_SIZE];
uint32_t g_uwUartShellDataLen;
uint32_t g_uwUartCursorPos;
// Follows the cursor as an address into the buffer; osShellSyncReal recomputes it after an edit
// moves the cursor.
char *g_pcUartRcvBufReal = g_acUartRcvBuf;
// Escape sequence state: 0 for plain input, 1 after ESC, 2 after ESC and '['. Any value but 0 also
// suppresses the echo.
uint32_t g_uwUartFlag;
// 0 means the next key starts a new line, so the buffer is cleared on that key and not when the
// previous line ends.
uint32_t g_bUartFirstChar;
// How far back the arrow keys have gone: 0 is the line being typed, 1 the newest history entry.
uint32_t g_uwCmdHisNum;
uint32_t g_uwUartTabFlag;
// 1 while no completion candidate has matched yet; the first match is copied whole and sets it to
// 0.
uint32_t g_bTabFlag;

#define OS_SHELL_HIS_TEXT 259u

struct ShellHistoryEntry {
    ShellHistoryEntry *pstNext;
    ShellHistoryEntry *pstPrev;
    uint32_t uwSeq;
    uint8_t ucUsed;
    char acText[OS_SHELL_HIS_TEXT];
    // Length of the line as it was entered, which can exceed what acText holds; readers of the
    // text use strlen instead.
    uint16_t usLen;
};

// Circular lists with a head node; the head's next is the newest entry.
static ShellHistoryEntry g_stUsedCmdList;
// Used and unused entries together number OS_SHELL_HISTORY_MAX, so an entry is free here whenever
// the used count is below the limit.
static ShellHistoryEntry g_stUnusedCmdList;
static uint8_t g_usMaxCmdNum;
static uint8_t g_usCurrentCmdNum;
static uint16_t g_usTotalCmdNum;

static void osChr(char c)
{
    if (g_pfnSendChr2ChlHook != nullptr) {
        (void)g_pfnSendChr2ChlHook((uint32_t)(uint8_t)c);
    }
}

static void osChrEnd(void)
{
    osChr('\0');
}

// ---- history ----------------------------------------------------------------------------

static void osHisUnlink(ShellHistoryEntry *e)
{
    e->pstPrev->pstNext = e->pstNext;
    e->pstNext->pstPrev = e->pstPrev;
}

// The order of the four links matters: the old first entry is reached through head->pstNext, so
// that pointer is overwritten last.
static void osHisPushFront(ShellHistoryEntry *head, ShellHistoryEntry *e)
{
    e->pstNext = head->pstNext;
    e->pstPrev = head;
    head->pstNext->pstPrev = e;
    head->pstNext = e;
}

// Takes one block for all entries and threads them onto the unused list. If the allocation fails
// the list heads stay null, which osCmdHistoryRec tests for, so the shell can run without a
// history.
uint32_t osHistoryShellInit(void)
{
    ShellHistoryEntry *block = (ShellHistoryEntry *)KRX_MemAlloc(
        OS_MID_SHELL, 0, (uint32_t)sizeof(ShellHistoryEntry) * OS_SHELL_HISTORY_MAX);
    if (block == nullptr) {
        return OS_ERRNO_SHELL_HISTORY_NO_MEMORY;
    }
    memset(block, 0, sizeof(ShellHistoryEntry) * OS_SHELL_HISTORY_MAX);
    g_stUsedCmdList.pstNext = g_stUsedCmdList.pstPrev = &g_stUsedCmdList;
    g_stUnusedCmdList.pstNext = g_stUnusedCmdList.pstPrev = &g_stUnusedCmdList;
    for (uint32_t i = 0; i < OS_SHELL_HISTORY_MAX; i++) {
        osHisPushFront(&g_stUnusedCmdList, &block[i]);
    }
    g_usMaxCmdNum = OS_SHELL_HISTORY_MAX;
    g_usCurrentCmdNum = 0;
    g_usTotalCmdNum = 0;
    return 0;
}

uint32_t osCmdHistoryRec(const char *line)
{
    uint32_t intSave = KRX_IntLock();
    if (g_stUsedCmdList.pstNext == nullptr) {
        KRX_IntRestore(intSave);
        return 0;
    }
    // A 16-bit count, so the sequence number goes from 65535 back to 0. The order of entries comes
    // from the list alone and does not suffer.
    g_usTotalCmdNum++;
    ShellHistoryEntry *e;
    // At the limit the oldest entry, the one before the head, is reused. With a limit of 20, the
    // 21st command overwrites the first. The limit must be at least 1, or an empty used list would
    // yield its own head here.
    if (g_usCurrentCmdNum >= g_usMaxCmdNum) {
        e = g_stUsedCmdList.pstPrev;
    } else {
        e = g_stUnusedCmdList.pstNext;
        g_usCurrentCmdNum++;
    }
    osHisUnlink(e);
    e->uwSeq = g_usTotalCmdNum;
    e->ucUsed = 1;
    memset(e->acText, 0, sizeof(e->acText));
    size_t n = strlen(line);
    e->usLen = (uint16_t)n;
    // Copies at most 258 characters into the zeroed field, so the last byte remains as terminator.
    memcpy(e->acText, line, n < OS_SHELL_HIS_TEXT - 1u ? n : OS_SHELL_HIS_TEXT - 1u);
    osHisPushFront(&g_stUsedCmdList, e);
    KRX_IntRestore(intSave);
    return 0;
}

// Copies the k-th newest line, k = 1 being the latest. Returns 0 and leaves out untouched when k
// is 0 or beyond the stored count, so a failed arrow key keeps the current line. On success it
// clears 259 bytes, so out must be at least that large.
uint32_t osGetCmdHistoryLine(uint32_t k, char *out)
{
    uint32_t intSave = KRX_IntLock();
    if (k == 0 || k > g_usCurrentCmdNum) {
        KRX_IntRestore(intSave);
        return 0;
    }
    ShellHistoryEntry *e = g_stUsedCmdList.pstNext;
    for (uint32_t i = 1; i < k; i++) {
        e = e->pstNext;
    }
    // The text itself (always terminated), not the recorded length: a longer
    // line kept only its first 258 characters.
    memset(out, 0, OS_SHELL_HIS_TEXT);
    memcpy(out, e->acText, strlen(e->acText));
    KRX_IntRestore(intSave);
    return 1;
}

OS_SHELL_BY_NAME static uint32_t osShowCmdHistory(void)
{
    if (g_usCurrentCmdNum == 0) {
        (void)KRX_Printf("History command list used is null!\n");
        return 0;
    }
    uint32_t t = g_uwTransID[g_ucLocalCoreID];
    (void)KRX_Show(t, "   HistoryID     Content\n");
    (void)KRX_Show(t, "   ---------     ------\n");
    // Walks backwards from the tail, so the oldest command is printed first and the newest last.
    for (ShellHistoryEntry *e = g_stUsedCmdList.pstPrev; e != &g_stUsedCmdList; e = e->pstPrev) {
        (void)KRX_Show(t, "   %-4d          %s\n", (int)e->uwSeq, e->acText);
    }
    return 0;
}

OS_SHELL_BY_NAME static uint32_t osSetCmdHistorySize(uint32_t n)
{
    if (g_usCurrentCmdNum == 0) {
        return 0;
    }
    if (n > OS_SHELL_HISTORY_MAX) {
        (void)KRX_Printf("Please input correct size,from 1 to 20!\n");
        return 0;
    }
    // A size of 0 reaches here only through osshellh's n = 0, which lists.
    uint32_t intSave = KRX_IntLock();
    // Drops the oldest entries first. Going from 8 stored commands to 5 moves three tail entries
    // to the unused list and keeps the five newest.
    while (g_usCurrentCmdNum > n) {
        ShellHistoryEntry *e = g_stUsedCmdList.pstPrev;
        osHisUnlink(e);
        e->ucUsed = 0;
        osHisPushFront(&g_stUnusedCmdList, e);
        g_usCurrentCmdNum--;
    }
    g_usMaxCmdNum = (uint8_t)n;
    KRX_IntRestore(intSave);
    (void)KRX_Printf("Set history number success!\n");
    return 0;
}

// The argument selects the action: 0 lists the history, any other value is taken as the new size.
OS_SHELL_BY_NAME static uint32_t osShellGetHistoryInfo(uint32_t n)
{
    return n == 0 ? osShowCmdHistory() : osSetCmdHistorySize(n);
}

extern "C" uint32_t osshellh(uint32_t n)
{
    return osShellGetHistoryInfo(n);
}

// ---- editing ----------------------------------------------------------------------------

OS_SHELL_BY_NAME static void osGetFristChrToSetBuf(void)
{
    // Runs before the key is handled, so the clearing cannot wipe a character just stored.
    if (g_bUartFirstChar == 0) {
        memset(g_acUartRcvBuf, 0, sizeof(g_acUartRcvBuf));
        g_pcUartRcvBufReal = g_acUartRcvBuf;
        g_bUartFirstChar = 1;
    }
}

// Echoes a key before the buffer changes, so the edit routines may assume the terminal cursor has
// already moved past a printable character. Control keys and escape sequence bytes are not echoed,
// because their handlers draw the result themselves.
OS_SHELL_BY_NAME static uint32_t osGetChrToDisplay(uint8_t c)
{
    if (g_pfnSendChr2ChlHook == nullptr) {
        return OS_ERRNO_CHL_NO_HOOK;
    }
    // A full line takes no more text, so nothing is echoed for it, but Enter still moves the
    // terminal to a new line.
    if (g_uwUartShellDataLen >= OS_SHELL_LINE_MAX) {
        if (c == '\r' || c == '\n') {
            osChr('\r');
            osChr('\n');
        }
        return 0;
    }
    if (c == 0x08 || c == 0x04 || c == 0x1b || c == 0x09 || c == 0x7e || c == 0x7f || g_uwUartFlag != 0) {
        return 0;
    }
    if (c == '\r' || c == '\n') {
        osChr('\r');
        osChr('\n');
        return 0;
    }
    osChr((char)c);
    osChrEnd();
    return 0;
}

static void osShellSyncReal(void)
{
    g_pcUartRcvBufReal = &g_acUartRcvBuf[g_uwUartCursorPos];
}

// Inserts a character at the cursor. The echo has already printed it, so only the shifted tail is
// redrawn. With "ac" and the cursor at 1, typing 'b' sends "c" and one backspace, leaving the
// cursor after 'b'.
OS_SHELL_BY_NAME static void osShellRecChrCase(char c)
{
    if (g_uwUartShellDataLen >= OS_SHELL_LINE_MAX) {
        return;
    }
    uint32_t pos = g_uwUartCursorPos;
    uint32_t len = g_uwUartShellDataLen;
    if (pos == len) {
        g_acUartRcvBuf[pos] = c;
    } else {
        // The regions overlap, so memmove is needed. The tail is sent from its new place, starting
        // at pos + 1, before c fills the gap.
        memmove(&g_acUartRcvBuf[pos + 1], &g_acUartRcvBuf[pos], len - pos);
        for (uint32_t i = pos + 1; i <= len; i++) {
            osChr(g_acUartRcvBuf[i]);
        }
        for (uint32_t i = pos + 1; i <= len; i++) {
            osChr('\b');
        }
        g_acUartRcvBuf[pos] = c;
        osChrEnd();
    }
    g_uwUartShellDataLen++;
    g_uwUartCursorPos++;
    osShellSyncReal();
}

// Removes the character before the cursor. With "abc" and the cursor at 2 it sends a backspace,
// "c", a blank over the old last column, then two backspaces, which leaves "ac" with the cursor at
// 1.
OS_SHELL_BY_NAME static void osShellBackspaceCase(void)
{
    uint32_t pos = g_uwUartCursorPos;
    uint32_t len = g_uwUartShellDataLen;
    if (pos == 0) {
        return;
    }
    osChr('\b');
    for (uint32_t i = pos; i < len; i++) {
        g_acUartRcvBuf[i - 1] = g_acUartRcvBuf[i];
        osChr(g_acUartRcvBuf[i - 1]);
    }
    g_acUartRcvBuf[len - 1] = '\0';
    osChr(' ');
    // The tail of len - pos characters plus the blank moved the terminal cursor right, so it must
    // go back by that many.
    for (uint32_t i = 0; i < len - pos + 1; i++) {
        osChr('\b');
    }
    g_uwUartShellDataLen--;
    g_uwUartCursorPos--;
    osShellSyncReal();
    osChrEnd();
}

// Removes the character under the cursor, which stays where it is. With "abc" and the cursor at 1
// it sends "c", a blank and two backspaces. At the end of the line there is nothing to remove.
static void osShellDeleteCase(void)
{
    uint32_t pos = g_uwUartCursorPos;
    uint32_t len = g_uwUartShellDataLen;
    if (pos >= len) {
        return;
    }
    for (uint32_t i = pos + 1; i < len; i++) {
        g_acUartRcvBuf[i - 1] = g_acUartRcvBuf[i];
        osChr(g_acUartRcvBuf[i - 1]);
    }
    osChr(' ');
    g_acUartRcvBuf[len - 1] = '\0';
    for (uint32_t i = 0; i < len - pos; i++) {
        osChr('\b');
    }
    g_uwUartShellDataLen--;
    osChrEnd();
}

OS_SHELL_BY_NAME static void osShellCursorToLeft(void)
{
    while (g_uwUartCursorPos > 0) {
        osChr('\b');
        g_uwUartCursorPos--;
    }
}

// Blanks the terminal from the cursor to the end of the line and leaves the buffer alone.
// osShellUpDownCase depends on that, since the buffer already holds the new line by then.
OS_SHELL_BY_NAME static void osShellCleanChrCursorBack(void)
{
    while (g_uwUartCursorPos < g_uwUartShellDataLen) {
        osChr(' ');
        g_uwUartCursorPos++;
    }
    osChrEnd();
}

OS_SHELL_BY_NAME static void osShellESCBackspaceCase(void)
{
    osShellCursorToLeft();
    osShellCleanChrCursorBack();
    // Blanking left the cursor at the end of the old line, so it has to return to the start again.
    osShellCursorToLeft();
    osChrEnd();
    g_uwUartShellDataLen = 0;
    g_uwUartCursorPos = 0;
    memset(g_acUartRcvBuf, 0, OS_SHELL_LINE_MAX);
    osShellSyncReal();
}

// Shows the line just copied into the buffer in place of the one on the
// terminal (whose length the line state still holds).
OS_SHELL_BY_NAME static void osShellUpDownCase(void)
{
    osShellCursorToLeft();
    osShellCleanChrCursorBack();
    osShellCursorToLeft();
    // The old length was needed for erasing and may be replaced only now.
    g_uwUartShellDataLen = (uint32_t)strlen(g_acUartRcvBuf);
    for (uint32_t i = 0; i < g_uwUartShellDataLen; i++) {
        osChr(g_acUartRcvBuf[i]);
    }
    g_uwUartCursorPos = g_uwUartShellDataLen;
    osShellSyncReal();
    osChrEnd();
}

OS_SHELL_BY_NAME static void osShellHomeCase(void)
{
    osShellCursorToLeft();
    osShellSyncReal();
    osChrEnd();
}

OS_SHELL_BY_NAME static void osShellEndCase(void)
{
    // Moves right by printing the characters already there, so no terminal cursor sequence is
    // needed.
    while (g_uwUartCursorPos < g_uwUartShellDataLen) {
        osChr(g_acUartRcvBuf[g_uwUartCursorPos]);
        g_uwUartCursorPos++;
    }
    osShellSyncReal();
    osChrEnd();
}

// Handles the byte after ESC and '['. Letters complete a sequence; for '1', '3' and '4' the
// closing '~' arrives as a separate key, which KRX_SendChrToShell drops.
OS_SHELL_BY_NAME static void osShellUpDownLeRiDeCase(uint8_t c)
{
    switch (c) {
    case 'A':
        // Steps to an older line and takes the step back if there is none, so repeated presses at
        // the oldest entry do not run the counter up.
        g_uwCmdHisNum++;
        if (osGetCmdHistoryLine(g_uwCmdHisNum, g_acUartRcvBuf) == 0) {
            g_uwCmdHisNum--;
        } else {
            osShellUpDownCase();
        }
        break;
    case 'B':
        if (g_uwCmdHisNum == 0) {
            break;
        }
        g_uwCmdHisNum--;
        // From entry 1 the counter drops to 0, the lookup refuses it and the counter returns to 1,
        // so the newest line stays on screen.
        if (osGetCmdHistoryLine(g_uwCmdHisNum, g_acUartRcvBuf) == 0) {
            g_uwCmdHisNum++;
        } else {
            osShellUpDownCase();
        }
        break;
    case 'C':
        if (g_uwUartCursorPos < g_uwUartShellDataLen) {
            osChr(g_acUartRcvBuf[g_uwUartCursorPos]);
            g_uwUartCursorPos++;
            osShellSyncReal();
            osChrEnd();
        }
        break;
    case 'D':
        if (g_uwUartCursorPos > 0) {
            osChr('\b');
            g_uwUartCursorPos--;
            osShellSyncReal();
            osChrEnd();
        }
        break;
    case '3':
        osShellDeleteCase();
        break;
    case '1':
    case 'H':
        osShellHomeCase();
        break;
    case '4':
    case 'K':
        osShellEndCase();
        break;
    default:
        break;
    }
}

static void osShellPrompt(void)
{
    osChr('-');
    osChr('>');
    osChrEnd();
}

// Resets the counters but keeps the text; the buffer is cleared when the next key arrives.
static void osShellLineDone(void)
{
    g_uwUartShellDataLen = 0;
    g_uwUartCursorPos = 0;
    g_uwCmdHisNum = 0;
    g_bUartFirstChar = 0;
}

uint32_t osChannelUartRecvDeal(const char *line, uint32_t len)
{
    return osChannelTargetShellMsgProc(line, len, 0x40000u);
}

// Enter means different things by mode. An empty line gives a new prompt, or goes on as an empty
// line while memory is being modified. In a paused lookup only "c" and "q" act. While modifying
// memory, "." or "q" ends that mode. Otherwise the line is passed on.
OS_SHELL_BY_NAME static uint32_t osShellReturnCase(void)
{
    uint32_t ret = 0;
    const char *line = g_acUartRcvBuf;
    if (g_uwUartShellDataLen == 0) {
        if (g_bModifyMemFlag != 0) {
            ret = osChannelUartRecvDeal(line, 0);
        } else {
            osShellPrompt();
        }
    } else if (g_bLkupFlag == 1) {
        if (strcmp(line, "c") == 0) {
            ret = osChannelUartRecvDeal("osshellsublkup", 14);
        } else if (strcmp(line, "q") == 0) {
            g_uwLkupCount = 0;
            g_bLkupFlag = 0;
            osShellPrompt();
        } else {
            (void)osUartSendString("Press <c> to continue,<q> to stop:");
        }
    } else if (g_bModifyMemFlag != 0 && (strcmp(line, ".") == 0 || strcmp(line, "q") == 0)) {
        g_bModifyMemFlag = 0;
        g_uwModifyMemAddr = 0;
        g_uwModifyMemWidth = 0;
        osShellPrompt();
    } else {
        ret = osChannelUartRecvDeal(line, g_uwUartShellDataLen);
    }
    // Must follow the hand-over, which still needs the line length.
    osShellLineDone();
    return ret;
}

// Turns the typed text into a symbol lookup: abc becomes lkup "abc". The key is ignored during a
// paused lookup or memory modification, where a line has another meaning.
static uint32_t osShellCrtlAndDCase(void)
{
    if (g_bLkupFlag == 1 || g_bModifyMemFlag != 0) {
        return 0;
    }
    char line[OS_SHELL_RCV_BUF_SIZE];
    memset(line, 0, sizeof(line));
    memcpy(line, "lkup \"", 6);
    memcpy(line + 6, g_acUartRcvBuf, g_uwUartShellDataLen);
    line[6 + g_uwUartShellDataLen] = '"';
    osChr('\r');
    osChr('\n');
    // Six characters before the text and the closing quote make 7 more than the typed length: abc
    // gives 10.
    uint32_t ret = osChannelUartRecvDeal(line, g_uwUartShellDataLen + 7u);
    osShellLineDone();
    return ret;
}

static uint32_t osShellTABCase(void)
{
    char line[OS_SHELL_RCV_BUF_SIZE];
    memset(line, 0, sizeof(line));
    memcpy(line, "osShellTAB", 10);
    uint32_t ret = osChannelUartRecvDeal(line, 10);
    if (ret != 0) {
        // The completion never reaches the agent: input must not stay blocked.
        g_uwUartTabFlag = 0;
    }
    return ret;
}

uint32_t KRX_SendChrToShell(uint8_t c)
{
    // Keys are dropped while a completion is pending, because osShellTAB edits the same buffer,
    // length and cursor without taking a lock.
    if (g_uwUartTabFlag != 0) {
        return 0;
    }
    uint32_t ret = osGetChrToDisplay(c);
    if (ret != 0) {
        return ret;
    }
    osGetFristChrToSetBuf();
    // The state is saved and cleared first, so an escape sequence ends by default and only ESC or
    // a following '[' carries it on.
    uint32_t esc = g_uwUartFlag;
    g_uwUartFlag = 0;
    switch (c) {
    case '\n':
    case '\r':
        return osShellReturnCase();
    case 0x1b:
        g_uwUartFlag = 1;
        return 0;
    case 0x08:
        if (esc == 1) {
            osShellESCBackspaceCase();
        } else {
            osShellBackspaceCase();
        }
        return 0;
    case 0x09:
        // Set before the request is sent, so that osShellTABCase can clear it again if sending
        // fails.
        g_uwUartTabFlag = 1;
        return osShellTABCase();
    case 0x04:
        return osShellCrtlAndDCase();
    case 0x7e:
        return 0;
    case 0x7f:
        osShellDeleteCase();
        return 0;
    default:
        break;
    }
    if (esc == 1 && c == '[') {
        g_uwUartFlag = 2;
        return 0;
    }
    if (esc == 2) {
        osShellUpDownLeRiDeCase(c);
        return 0;
    }
    osShellRecChrCase((char)c);
    return 0;
}

// ---- completion -------------------------------------------------------------------------

OS_SHELL_BY_NAME static const char *osTabStrMatch(const char *cand, const char *prefix)
{
    return strncmp(cand, prefix, strlen(prefix)) == 0 ? cand : nullptr;
}

// Cuts acc to the prefix it shares with cand and zeroes the rest: "taskShow" against "taskSpawn"
// leaves "taskS".
OS_SHELL_BY_NAME static char *osSubStr(char *acc, const char *cand)
{
    size_t n = 0;
    while (acc[n] != 0 && cand[n] != 0 && acc[n] == cand[n]) {
        n++;
    }
    memset(acc + n, 0, OS_SHELL_RCV_BUF_SIZE - n);
    return acc;
}

// One completion candidate: the first that begins with the word is taken
// whole, each later one cuts the accumulator to their common prefix.
OS_SHELL_BY_NAME static uint32_t osTabUpCommandArit(const char *cand, uint32_t, const char *word, char *acc)
{
    if (osTabStrMatch(cand, word) == nullptr) {
        return 0;
    }
    if (g_bTabFlag != 0) {
        // Copies one byte less than the size, so the last byte of the zeroed accumulator still
        // terminates it.
        strncpy(acc, cand, OS_SHELL_RCV_BUF_SIZE - 1u);
        g_bTabFlag = 0;
    } else {
        (void)osSubStr(acc, cand);
    }
    return 0;
}

// Adapts the candidate check to the symbol walk, whose arguments are 32-bit words; the pointers
// passed through them must therefore fit in 32 bits.
OS_SHELL_BY_NAME static uint32_t osTabUpArit(SymbolRecord *rec, uint32_t unused, uint32_t word, uint32_t acc)
{
    return osTabUpCommandArit((const char *)(uintptr_t)rec->uwName, unused, (const char *)(uintptr_t)word,
                              (char *)(uintptr_t)acc);
}

// Replaces word with the longest prefix common to all candidates that begin with it and returns
// the new length. Without a match, word and its length stay as they were. No terminator is
// written, so the caller must supply a zeroed buffer.
OS_SHELL_BY_NAME static uint32_t osTabUp(char *word)
{
    char acc[OS_SHELL_RCV_BUF_SIZE];
    memset(acc, 0, sizeof(acc));
    g_bTabFlag = 1;
    for (const auto &q : acQiuckCommand) {
        (void)osTabUpCommandArit(q, 0, word, acc);
    }
    (void)osSymFindFrameTabUp(osTabUpArit, 0, (uint32_t)(uintptr_t)word, (uint32_t)(uintptr_t)acc);
    acc[OS_SHELL_RCV_BUF_SIZE - 1u] = 0;
    size_t n = strlen(acc);
    if (n == 0) {
        return (uint32_t)strlen(word);
    }
    memcpy(word, acc, n);
    return (uint32_t)n;
}

// Completes the word that ends at the cursor. For "d tas", where the matches share "taskS", the
// word starts at 2, grows from 3 to 5 characters and "kS" is inserted. Several matches give only
// their common part.
extern "C" uint32_t osShellTAB(void)
{
    uint32_t pos = g_uwUartCursorPos;
    if (pos == 0 || pos > g_uwUartShellDataLen) {
        return 0;
    }
    uint32_t start = pos;
    while (start > 0) {
        char c = g_acUartRcvBuf[start - 1];
        // Blanks, commas and operators end a word, so an operand inside an expression can be
        // completed. strchr also finds the terminator, so a zero byte stops the scan too.
        if (c == ' ' || c == ',' || strchr(";&*=+-/", c) != nullptr) {
            break;
        }
        start--;
    }
    char word[OS_SHELL_RCV_BUF_SIZE];
    memset(word, 0, sizeof(word));
    uint32_t wlen = pos - start;
    memcpy(word, &g_acUartRcvBuf[start], wlen);
    uint32_t nlen = osTabUp(word);
    // Nothing matched, or the candidates differ right after what was typed, so there is nothing to
    // insert.
    if (nlen <= wlen) {
        return 0;
    }
    uint32_t add = nlen - wlen;
    uint32_t len = g_uwUartShellDataLen;
    // A completion that would not fit is dropped whole and the line stays unchanged.
    if (len + add > OS_SHELL_LINE_MAX) {
        return 0;
    }
    // Makes room for the new characters by moving the text after the cursor first; copying them in
    // first would overwrite it.
    memmove(&g_acUartRcvBuf[pos + add], &g_acUartRcvBuf[pos], len - pos);
    memcpy(&g_acUartRcvBuf[pos], word + wlen, add);
    g_uwUartShellDataLen = len + add;
    (void)osshellShow(&g_acUartRcvBuf[pos], g_uwUartShellDataLen - pos);
    g_uwUartCursorPos = pos + add;
    char bs[OS_SHELL_RCV_BUF_SIZE];
    // Showing the line from the old cursor left the terminal at its end, so it goes back over the
    // text that follows the completed word.
    uint32_t back = g_uwUartShellDataLen - g_uwUartCursorPos;
    memset(bs, '\b', back);
    if (back != 0) {
        (void)osshellShow(bs, back);
    }
    osShellSyncReal();
    osChrEnd();
    return 0;
}
