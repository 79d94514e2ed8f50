// Shell command interpreter: splits a line into commands, parses words into
// values, symbols and strings, and calls functions, prints and assigns
// variables. Runs in the shell agent task only.
#include <cstring>

#include "rtos/arch/maint_port.h"
#include "rtos/krx_task.h"
#include "rtos/maint/krx_shell.h"
#include "rtos/maint/krx_symbol.h"

// Turns one console line into actions: the line is cut at semicolons, and each command is
// squeezed, split into words, typed word by word and then run according to the type of its first
// word. The split words and their typed values sit in g_stShCmd, which the parsing steps fill and
// the execution steps read, so one command must finish before the next is parsed. A function gets
// the values as call arguments, a variable is printed or assigned, and a plain value is printed.
// The lookup, completion and modify-memory flags change what is accepted and whether results and
// the prompt appear.
ShellParsedCommand g_stShCmd;
// One entry per word of the current command, 1 when the word was a quoted string. It is cleared
// before each command, and osShellExcFunc uses it to find the arguments that need a kept copy.
static uint32_t g_bisString[OS_SHELL_MAX_WORDS];
// Holds the prefixed form of a short command name. Word 0 of g_stShCmd points in here after a
// match, so the text lasts until the next short command is parsed.
static char g_aucprefix[30];
// Transaction of the line being executed, set at its start so that the printing helpers need no
// parameter for it.
static uint32_t s_uwCmdTransId;
// Whether the line being executed is a completion: read once at its start,
// since the receive interrupt may set the flag while another line runs.
static bool s_bTabLine;

// Strings handed to commands that start tasks: the line they point into is
// freed after the line, while the task lives on. A slot is taken while the
// line runs, handed to the task the command starts, and taken again only once
// that task no longer exists, so a running task's text never changes under
// it; with every slot held the command is refused rather than overwrite one.
#define SHELL_KEPT_STRINGS 16u
#define SHELL_KEPT_FREE 0u
#define SHELL_KEPT_LINE 1u   // taken by the line being executed
#define SHELL_KEPT_TASK 2u   // held by the task in s_auwKeptTask
static char s_aacKeptStrings[SHELL_KEPT_STRINGS][OS_SHELL_RCV_BUF_SIZE];
static uint8_t s_aucKeptState[SHELL_KEPT_STRINGS];
// Meaningful while the slot's state is SHELL_KEPT_TASK; a task id that no longer checks out makes
// the slot free again.
static uint32_t s_auwKeptTask[SHELL_KEPT_STRINGS];

// Short names a user may type for functions whose symbol carries the prefix "osshell": "d" runs
// osshelld. The comparison covers the full row width, so a name must fit in 19 characters plus its
// terminator.
const char acQiuckCommand[24][20] = {
    "i",         "ti",       "sp",        "taskSpawn", "repeat",  "checkStack", "version",   "lkup",
    "lkAddr",    "h",        "ma",        "fr",        "m",       "d",          "help",      "showtimer",
    "showcpup",  "showqueue", "showevent", "showhwi",  "showerror", "showsem",   "showmempt", "showmsg",
};

static const char *const s_apcCKeys[32] = {
    "auto",     "break",  "case",    "char",   "const",    "continue", "default",  "do",
    "double",   "else",   "enum",    "extern", "float",    "for",      "goto",     "if",
    "int",      "long",   "register", "return", "short",   "signed",   "sizeof",   "static",
    "struct",   "switch", "typedef", "union",  "unsigned", "void",     "volatile", "while",
};

#define SHELL_TXT_SYNTAX   "KRX Shell: syntax error.\n"
#define SHELL_TXT_TOO_MANY "KRX Shell: too many parameters.\n"
#define SHELL_TXT_MODIFY   "KRX Shell: modify memory param invalid,'q' or '.' indicates to exit.\n"
#define SHELL_TXT_LVALUE   "KRX Shell: invalid lvalue in unary '&'.\n"
#define SHELL_TXT_IDENT    "KRX Shell: invalid identifier name.\n"
#define SHELL_TXT_UNKNOWN  "KRX Shell: unknown symbol name.\n"
#define SHELL_TXT_NOTSUP   "KRX Shell: symbol '%s' is not supported.\n"
#define SHELL_TXT_ADDRESS  "KRX Shell: invalid address 0x%08x.\n"
#define SHELL_TXT_KEPT     "KRX Shell: too many strings held by running tasks.\n"

// ---- string helpers ---------------------------------------------------------------------

static int osDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// Base 0 picks the base from the prefix: "0x1F" gives 31, "017" gives 15 and "17" gives 17. No
// sign or leading blank is skipped, and a value beyond 32 bits wraps. Console words go through the
// stricter osShellNumber instead.
uint32_t osStrtoul(const char *text, char **end, uint32_t base)
{
    const char *p = text;
    if (base == 0) {
        // The prefix counts as hexadecimal only with a hex digit behind it; otherwise "0x" reads
        // as octal 0 and `end` is left at the x.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && osDigit(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
            p++;
        } else {
            base = 10;
        }
    } else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    uint32_t v = 0;
    while (osDigit(*p) < (int)base) {
        v = v * base + (uint32_t)osDigit(*p);
        p++;
    }
    if (end != nullptr) {
        *end = (char *)p;
    }
    return v;
}

// Cuts the text in place by writing terminators over delimiters, so the buffer must be writable
// and outlive the tokens. Runs of delimiters yield no empty token: "a;;b" gives "a" and then "b".
// A null *save marks the end, so a further call returns null.
char *osStrtok_r(char *text, const char *delims, char **save)
{
    char *p = text != nullptr ? text : *save;
    if (p == nullptr) {
        return nullptr;
    }
    while (*p != 0 && strchr(delims, *p) != nullptr) {
        p++;
    }
    if (*p == 0) {
        *save = nullptr;
        return nullptr;
    }
    char *tok = p;
    while (*p != 0 && strchr(delims, *p) == nullptr) {
        p++;
    }
    if (*p != 0) {
        *p = 0;
        *save = p + 1;
    } else {
        *save = nullptr;
    }
    return tok;
}

static int osFold(char c)
{
    // Other characters go through uint8_t, so bytes above 0x7f compare as positive values whether
    // or not char is signed.
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : (uint8_t)c;
}

int osStrnicmp(const char *a, const char *b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        int d = osFold(a[i]) - osFold(b[i]);
        // Stopping at the end of `a` is enough: if `b` ends first, the difference is already
        // nonzero. Neither string is read past its terminator.
        if (d != 0 || a[i] == 0) {
            return d;
        }
    }
    return 0;
}

int osStricmp(const char *a, const char *b)
{
    return osStrnicmp(a, b, 0xffffffffu);
}

const char *osStrMatch(const char *text, const char *pattern)
{
    size_t tl = strlen(text);
    size_t pl = strlen(pattern);
    // Without this test the unsigned tl - pl below would wrap and the loop would run far past the
    // text. An empty pattern matches at the start.
    if (pl > tl) {
        return nullptr;
    }
    for (size_t i = 0; i <= tl - pl; i++) {
        if (memcmp(text + i, pattern, pl) == 0) {
            return text + i;
        }
    }
    return nullptr;
}

// The result is inverted: 0 means the name is a C keyword, 1 means it is not.
uint32_t osShellIsCKey(const char *name)
{
    for (const char *k : s_apcCKeys) {
        if (strcmp(k, name) == 0) {
            return 0;
        }
    }
    return 1;
}

// Returns 0 for an acceptable name and 1 for a refused one, which is why a 0 from osShellIsCKey is
// turned into 1 here.
uint32_t osCheckVarName(const char *name)
{
    if (osSymCheckVarName(name) != 0) {
        return 1;
    }
    return osShellIsCKey(name) == 0 ? 1 : 0;
}

uint32_t osShellIsStrPara(uint32_t idx)
{
    return idx < OS_SHELL_MAX_WORDS ? g_bisString[idx] : 0;
}

// ---- output -----------------------------------------------------------------------------

OS_SHELL_BY_NAME static uint32_t osShellGetValue(uint32_t addr, uint32_t size)
{
    if (size == 1) {
        return *(volatile uint8_t *)(uintptr_t)addr;
    }
    if (size == 2) {
        uint16_t v;
        memcpy(&v, (const void *)(uintptr_t)addr, 2);
        return v;
    }
    uint32_t v;
    memcpy(&v, (const void *)(uintptr_t)addr, 4);
    return v;
}

// Must mirror the widths osShellGetValue reads, since callers check exactly this many bytes for
// access before reading.
static uint32_t osShellReadWidth(uint32_t size)
{
    return size == 1 ? 1u : (size == 2 ? 2u : 4u);
}

// Builds the text in steps, n being the place to append at. For 65 it prints "value = 65 = 0x41 =
// 'A'", and the symbol name follows when the value is also the address of a known symbol.
void osShellPrintValue(uint32_t v)
{
    char buf[321];
    memset(buf, 0, sizeof(buf));
    int n = osSprintfBounded(buf, sizeof(buf), "value = %d = 0x%x", (int32_t)v, v);
    if (v >= 0x20 && v <= 0x7e && n > 0) {
        n += osSprintfBounded(buf + n, sizeof(buf) - (uint32_t)n, " = '%c'", (int)v);
    }
    SymbolRecord *rec = nullptr;
    if (n > 0 && osSymFindByAddr(g_uwImageId, v, &rec) == 0) {
        (void)osSprintfBounded(buf + n, sizeof(buf) - (uint32_t)n, " = %s", (const char *)(uintptr_t)rec->uwName);
    }
    (void)KRX_Show(s_uwCmdTransId, "%s\n", buf);
}

static void osShellPrintAddr(uint32_t a)
{
    // ShellParam uses address 0 for "has no address", so there is nothing to print.
    if (a == 0) {
        return;
    }
    SymbolRecord *rec = nullptr;
    uint32_t value;
    char buf[321];
    // A known symbol is read at its own size and shown by name; a bare address is read as a
    // four-byte word.
    if (osSymFindByAddr(g_uwImageId, a, &rec) == 0) {
        uint32_t w = osShellReadWidth(rec->uwSize);
        if (osPortMemAccessible(a, w, 0) == 0) {
            (void)KRX_Printf(SHELL_TXT_ADDRESS, a);
            return;
        }
        value = osShellGetValue(a, rec->uwSize);
        (void)osSprintfBounded(buf, sizeof(buf), "%s = 0x%08x: ", (const char *)(uintptr_t)rec->uwName, a);
    } else {
        if (osPortMemAccessible(a, 4, 0) == 0) {
            (void)KRX_Printf(SHELL_TXT_ADDRESS, a);
            return;
        }
        value = osShellGetValue(a, 4);
        (void)osSprintfBounded(buf, sizeof(buf), "0x%08x: ", a);
    }
    (void)KRX_Show(s_uwCmdTransId, "%s", buf);
    osShellPrintValue(value);
}

// ---- parsing ----------------------------------------------------------------------------

OS_SHELL_BY_NAME static void osShellDelExcSpace(char *cmd)
{
    char *w = cmd;
    for (const char *r = cmd; *r != 0; r++) {
        if (*r == ' ' && w > cmd && w[-1] == ' ') {
            continue;
        }
        *w++ = *r;
    }
    *w = 0;
    w = cmd;
    for (const char *r = cmd; *r != 0; r++) {
        bool nearSep = r[1] == '=' || r[1] == ',' || (w > cmd && (w[-1] == '=' || w[-1] == ','));
        if (*r == ' ' && nearSep) {
            continue;
        }
        *w++ = *r;
    }
    *w = 0;
    size_t n = strlen(cmd);
    if (n > 0 && cmd[n - 1] == ' ') {
        cmd[--n] = 0;
    }
    // The first pass left at most one leading blank. After the trim above, n bytes from cmd + 1
    // are the remaining characters plus the terminator.
    if (cmd[0] == ' ') {
        memmove(cmd, cmd + 1, n);
    }
}

// Returns 0 for a malformed command, otherwise the word count, which may exceed OS_SHELL_MAX_WORDS
// so that the caller can report too many parameters. Words are not copied: apcWords points into
// cmd, which must stay intact until the command has run.
OS_SHELL_BY_NAME static uint32_t osShellParseCmd(char *cmd)
{
    if (cmd[0] == '#') {
        return 0;
    }
    bool inQuote = false;
    uint32_t seps = 0;
    uint32_t eqs = 0;
    for (char *p = cmd; *p != 0; p++) {
        if (*p == '"') {
            inQuote = !inQuote;
        } else if (!inQuote && (*p == ' ' || *p == ',')) {
            *p = '#';
            seps++;
        } else if (!inQuote && *p == '=') {
            *p = '#';
            eqs++;
        }
    }
    // An unclosed quote or a second equals sign outside quotes makes the command malformed.
    if (inQuote || eqs > 1) {
        return 0;
    }
    memset(&g_stShCmd, 0, sizeof(g_stShCmd));
    uint32_t words = 0;
    // Split at every #, inside quotes too (# is the word separator here).
    char *p = cmd;
    while (*p != 0) {
        while (*p == '#') {
            p++;
        }
        if (*p == 0) {
            break;
        }
        char *start = p;
        while (*p != 0 && *p != '#') {
            p++;
        }
        if (*p != 0) {
            *p++ = 0;
        }
        // Words past the limit are counted but not stored, which keeps the array in bounds while
        // the true count still reaches the caller.
        if (words < OS_SHELL_MAX_WORDS) {
            g_stShCmd.apcWords[words] = start;
        }
        words++;
    }
    g_stShCmd.uwWordNum = words < OS_SHELL_MAX_WORDS ? words : OS_SHELL_MAX_WORDS;
    if (words == 0) {
        return 0;
    }
    // An assignment is exactly a target and a value: "a=5" has two words, while "a=" has one and
    // "a=5 6" has three, and both of those are refused.
    if (eqs != 0 && words != 2) {
        return 0;
    }
    // Blanks and commas are the separators; an equals sign is not one.
    if ((seps != 0 || words > 2) && words != seps + 1u) {
        return 0;
    }
    for (const auto &q : acQiuckCommand) {
        if (strncmp(q, g_stShCmd.apcWords[0], 20) == 0) {
            memset(g_aucprefix, 0, sizeof(g_aucprefix));
            memcpy(g_aucprefix, "osshell", 7);
            // The copy is at most 22 characters behind the 7-character prefix, so the last byte of
            // the 30 stays the terminator set by memset.
            strncpy(g_aucprefix + 7, g_stShCmd.apcWords[0], sizeof(g_aucprefix) - 8u);
            g_stShCmd.apcWords[0] = g_aucprefix;
            break;
        }
    }
    if (seps == 0 && eqs == 0) {
        return 1;
    }
    SymbolRecord *rec = nullptr;
    // A first word that is no symbol is not an error yet; it may be a number, a string or carry *
    // or &, which osShellParsePara sorts out.
    if (osSymFindByName(g_uwImageId, g_stShCmd.apcWords[0], &rec) != 0) {
        return words;
    }
    // A variable cannot take arguments, so "x 5" is refused when x is a variable; below, a
    // function cannot be assigned to.
    if (osSymCheckVar(rec) != 0 && eqs == 0 && words > 1) {
        return 0;
    }
    if (osSymCheckFunc(rec) != 0 && eqs != 0) {
        return 0;
    }
    return words;
}

static bool osShellIsWord(const char *command, const char *name)
{
    return strcmp(command, name) == 0;
}

static bool osShellIsCmd(const char *name)
{
    return osShellIsWord(g_stShCmd.apcWords[0], name);
}

// Parses a number the way the console accepts it: base 0 (0x hexadecimal,
// leading 0 octal, else decimal), an optional sign, nothing left over, and
// no value beyond 32 bits.
static bool osShellNumber(const char *text, uint32_t *out)
{
    const char *p = text;
    bool neg = false;
    if (*p == '+' || *p == '-') {
        neg = *p == '-';
        p++;
    }
    uint32_t base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && osDigit(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    // At least one digit is required, so "", "-" and "+" fail here. "0x" without a hex digit is
    // treated as octal and fails later at the x, and "08" fails at the 8.
    if (osDigit(*p) >= (int)base) {
        return false;
    }
    uint64_t v = 0;
    while (*p != 0) {
        int d = osDigit(*p);
        if (d >= (int)base) {
            return false;
        }
        v = v * base + (uint64_t)d;
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value cannot overflow. A minus is applied afterwards modulo 2^32: "-1" gives
        // 0xffffffff.
        if (v > 0xffffffffull) {
            return false;
        }
        p++;
    }
    *out = neg ? (uint32_t)(0u - (uint32_t)v) : (uint32_t)v;
    return true;
}

// Applies the net count of leading operators, * as +1 and & as -1. Level -1 swaps a variable's
// value for its address, which needs a real variable. A positive level follows the value once per
// step and leaves a variable with an address, so "*p=5" has a place to write to.
OS_SHELL_BY_NAME static uint32_t osShellReference(ShellParam *par, int level)
{
    if (level == 0) {
        return 0;
    }
    if (level == -1) {
        if (par->uwType != SHELL_PARA_VAR) {
            (void)KRX_Printf(SHELL_TXT_LVALUE);
            return 1;
        }
        par->uwValue = par->uwAddr;
        par->uwAddr = 0;
        par->uwType = SHELL_PARA_VALUE;
        return 0;
    }
    if (level < -1) {
        (void)KRX_Printf(SHELL_TXT_LVALUE);
        return 1;
    }
    for (int i = 0; i < level; i++) {
        uint32_t a = par->uwValue;
        // Each * reads a word at the value: outside firmware memory that read
        // would fault, so the word is refused instead.
        if (osPortMemAccessible(a, 4, 0) == 0) {
            (void)KRX_Printf(SHELL_TXT_ADDRESS, a);
            return 1;
        }
        par->uwAddr = a;
        par->uwType = SHELL_PARA_VAR;
        par->uwValue = osShellGetValue(a, 4);
    }
    return 0;
}

// Besides malformed numbers, it refuses any number given to osshellma, osshellhelp or osshellfr.
OS_SHELL_BY_NAME static uint32_t osShellParseNumPara(const char *text, ShellParam *par, const char *command)
{
    if (!osShellNumber(text, &par->uwValue) || osShellIsWord(command, "osshellma") ||
        osShellIsWord(command, "osshellhelp") || osShellIsWord(command, "osshellfr")) {
        (void)KRX_Printf(SHELL_TXT_SYNTAX);
        return 1;
    }
    par->uwType = SHELL_PARA_VALUE;
    par->uwAddr = 0;
    return 0;
}

OS_SHELL_BY_NAME static uint32_t osShellParseStrPara(uint32_t i, char *text, ShellParam *par, const char *command)
{
    size_t n = strlen(text);
    // The length test keeps a lone quote from serving as both opening and closing quote.
    if (n < 2 || text[n - 1] != '"') {
        (void)KRX_Printf(SHELL_TXT_SYNTAX);
        return 1;
    }
    text[n - 1] = 0;
    g_bisString[i] = 1;
    par->uwType = SHELL_PARA_STRING;
    par->uwAddr = 0;
    // The value is a pointer into the line itself, valid until the line is gone. A string handed
    // to a new task is therefore copied first in osShellExcFunc.
    par->uwValue = (uint32_t)(uintptr_t)(text + 1);
    // For osshellfr the quoted text is a symbol name, and the parameter becomes that symbol's
    // address instead of the text.
    if (osShellIsWord(command, "osshellfr")) {
        SymbolRecord *rec = nullptr;
        if (osSymFindByName(g_uwImageId, text + 1, &rec) != 0) {
            (void)KRX_Printf(SHELL_TXT_NOTSUP, text + 1);
            return 1;
        }
        par->uwAddr = rec->uwAddr;
        par->uwValue = rec->uwAddr;
    }
    return 0;
}

// A function's value is its entry address and its own address stays 0, so & on it is refused by
// osShellReference. A variable is read right here, so its value is the one it held before the
// command ran.
OS_SHELL_BY_NAME static uint32_t osShellParseSymPara(SymbolRecord *rec, uint32_t i, ShellParam *par,
                                                     const char *command)
{
    if (osSymCheckFunc(rec) != 0) {
        par->uwType = SHELL_PARA_FUNC;
        par->uwAddr = 0;
        par->uwValue = rec->uwAddr;
    } else if (osSymCheckVar(rec) != 0) {
        uint32_t w = osShellReadWidth(rec->uwSize);
        // A symbol outside firmware memory cannot be read.
        if (osPortMemAccessible(rec->uwAddr, w, 0) == 0) {
            (void)KRX_Printf(SHELL_TXT_ADDRESS, rec->uwAddr);
            return 1;
        }
        par->uwType = SHELL_PARA_VAR;
        par->uwAddr = rec->uwAddr;
        par->uwValue = osShellGetValue(rec->uwAddr, rec->uwSize);
    } else {
        (void)KRX_Printf(SHELL_TXT_NOTSUP, (const char *)(uintptr_t)rec->uwName);
        return 1;
    }
    // Some commands want something other than the value in their first argument: osshellfr gets
    // the variable's address, or 0 for a function, while osshellma and osshellhelp get the
    // symbol's name.
    if (i == 1 && osShellIsWord(command, "osshellfr")) {
        par->uwValue = par->uwType == SHELL_PARA_VAR ? par->uwAddr : 0;
    }
    if (i == 1 && (osShellIsWord(command, "osshellma") || osShellIsWord(command, "osshellhelp"))) {
        par->uwValue = rec->uwName;
    }
    return 0;
}

// Types word i and stores it in astParams only when everything succeeded. Operators are stripped
// first, then the first character and the symbol table decide between number, string and symbol.
OS_SHELL_BY_NAME static uint32_t osShellParsePara(uint32_t i)
{
    char *word = g_stShCmd.apcWords[i];
    const char *command = g_stShCmd.apcWords[0];
    ShellParam par = {0, 0, 0};
    int level = 0;
    bool ops = false;
    while (*word == '&' || *word == '*') {
        level += *word == '&' ? -1 : 1;
        word++;
        ops = true;
    }
    char c = word[0];
    uint32_t ret;
    SymbolRecord *rec = nullptr;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') {
        ret = osShellParseNumPara(word, &par, command);
    } else if (c == '"') {
        ret = osShellParseStrPara(i, word, &par, command);
    } else if (osSymFindByName(g_uwImageId, word, &rec) == 0) {
        ret = osShellParseSymPara(rec, i, &par, command);
    } else if (i <= 1 && !ops) {
        if (osCheckVarName(word) != 0) {
            (void)KRX_Printf(SHELL_TXT_IDENT);
            return 1;
        }
        par.uwType = SHELL_PARA_NAME;
        par.uwAddr = (uint32_t)(uintptr_t)word;
        par.uwValue = (uint32_t)(uintptr_t)word;
        ret = 0;
    } else {
        (void)KRX_Printf(SHELL_TXT_UNKNOWN);
        return 1;
    }
    if (ret != 0 || osShellReference(&par, level) != 0) {
        return 1;
    }
    g_stShCmd.astParams[i] = par;
    return 0;
}

// ---- execution --------------------------------------------------------------------------

// A copy of `text` in a slot no running task holds, taken by this line; NULL
// when every slot is held.
static char *osShellKeepString(const char *text)
{
    for (uint32_t i = 0; i < SHELL_KEPT_STRINGS; i++) {
        // Slots of ended tasks are reclaimed here on demand, as the search passes them; nothing
        // frees them when the task ends.
        if (s_aucKeptState[i] == SHELL_KEPT_TASK && KRX_TaskIDCheck(s_auwKeptTask[i]) == 0) {
            s_aucKeptState[i] = SHELL_KEPT_FREE;
        }
        if (s_aucKeptState[i] == SHELL_KEPT_FREE) {
            s_aucKeptState[i] = SHELL_KEPT_LINE;
            char *kept = s_aacKeptStrings[i];
            memset(kept, 0, OS_SHELL_RCV_BUF_SIZE);
            // The memset above and the one-byte-shorter limit guarantee a terminator; longer text
            // is cut.
            strncpy(kept, text, OS_SHELL_RCV_BUF_SIZE - 1u);
            return kept;
        }
    }
    return nullptr;
}

// Every slot the line has taken goes to `state` (and to `taskId`).
static void osShellKeptStringsHandOver(uint8_t state, uint32_t taskId)
{
    for (uint32_t i = 0; i < SHELL_KEPT_STRINGS; i++) {
        if (s_aucKeptState[i] == SHELL_KEPT_LINE) {
            s_aucKeptState[i] = state;
            s_auwKeptTask[i] = taskId;
        }
    }
}

// Has to be called before the started command returns, because osShellExcFunc then frees the slots
// still marked as taken by the line. One call moves them all to the given task.
void osShellKeptStringsBind(uint32_t taskId)
{
    osShellKeptStringsHandOver(SHELL_KEPT_TASK, taskId);
}

// The strings of a line that started no task are free again.
static void osShellKeptStringsRelease(void)
{
    osShellKeptStringsHandOver(SHELL_KEPT_FREE, 0);
}

// The commands that start a task, and the first of their words whose value
// the task is handed: it may read a string there after the line is gone.
// taskSpawn's name, priority and stack size serve only the creation (the
// kernel copies the name), so they hold no kept string.
static const struct {
    const char *pcCmd;
    uint32_t uwTaskWord;
} s_astTaskCmds[] = {
    {"osshellsp", 1},
    {"osshelltaskSpawn", 4},
    {"osshellrepeat", 1},
};

// 0 can mean "starts no task" because word 0 is the command itself and is never an argument.
static uint32_t osShellTaskWord(void)
{
    for (const auto &c : s_astTaskCmds) {
        if (osShellIsCmd(c.pcCmd)) {
            return c.uwTaskWord;
        }
    }
    return 0;
}

typedef uint32_t (*ShellFunc15)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// The shell calls whatever function the user names, its own commands
// included, with the fifteen words every call gets: the function takes the
// ones it declares and the calling convention leaves the rest with the
// caller, so the call is exempt from the function-type check.
OS_ANY_FUNCTION_CALL OS_SHELL_BY_NAME static void osShellExcFunc(void)
{
    uint32_t a[15];
    for (uint32_t i = 0; i < 15; i++) {
        // Argument i is word i + 1, and missing arguments are passed as 0.
        a[i] = i + 1 < g_stShCmd.uwWordNum ? g_stShCmd.astParams[i + 1].uwValue : 0;
    }
    uint32_t taskWord = osShellTaskWord();
    if (taskWord != 0) {
        // Word i sits in a[i - 1], so for osshelltaskSpawn the copying starts at word 4, which is
        // a[3].
        for (uint32_t i = taskWord; i < g_stShCmd.uwWordNum; i++) {
            if (g_bisString[i] != 0) {
                char *kept = osShellKeepString((const char *)(uintptr_t)a[i - 1]);
                if (kept == nullptr) {
                    // Gives back the slots already taken for earlier words of this command, and
                    // the function is not called at all.
                    osShellKeptStringsRelease();
                    (void)KRX_Printf(SHELL_TXT_KEPT);
                    return;
                }
                a[i - 1] = (uint32_t)(uintptr_t)kept;
            }
        }
    }
    ShellFunc15 fn = (ShellFunc15)(uintptr_t)g_stShCmd.astParams[0].uwValue;
    uint32_t ret = fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]);
    // Frees only slots still marked as the line's; those bound to a task during the call are in
    // another state and stay held.
    osShellKeptStringsRelease();
    // The flags are tested after the call, so a function that sets the lookup or modify flag also
    // suppresses the printing of its own result.
    if (g_bLkupFlag == 0 && !s_bTabLine && g_bModifyMemFlag == 0) {
        osShellPrintValue(ret);
    }
}

// Writes at the symbol's width, taking sizes other than 1, 2 and 8 as four bytes. An address that
// belongs to no symbol is left unwritten.
OS_SHELL_BY_NAME static void osShellAssignment(void)
{
    uint32_t addr = g_stShCmd.astParams[0].uwAddr;
    uint32_t value = g_stShCmd.astParams[1].uwValue;
    SymbolRecord *rec = nullptr;
    if (osSymFindByAddr(g_uwImageId, addr, &rec) != 0) {
        return;
    }
    uint32_t size = rec->uwSize;
    uint32_t width = (size == 1 || size == 2 || size == 8) ? size : 4u;
    // At an address inside the symbol the write stays within the symbol.
    if (size != 0 && addr >= rec->uwAddr) {
        uint32_t left = rec->uwAddr + size - addr;
        // For a 4-byte symbol at 0x1000 and addr 0x1002, left is 2 and the width drops from 4 to
        // 2; at 0x1003 it drops to 1.
        while (width > left && width > 1) {
            width /= 2;
        }
    }
    if (osPortMemAccessible(addr, width, 1) == 0) {
        (void)KRX_Printf(SHELL_TXT_ADDRESS, addr);
        return;
    }
    // The value has 32 bits, so an 8-byte write fills the remaining four bytes with zeros from
    // this buffer.
    uint8_t bytes[8] = {0};
    memcpy(bytes, &value, 4);
    memcpy((void *)(uintptr_t)addr, bytes, width);
}

// A name that is no symbol: new variables cannot be made.
OS_SHELL_BY_NAME static void osShellAddVar(void)
{
    (void)KRX_Printf(SHELL_TXT_SYNTAX);
}

// Types every word before acting, so a bad later word stops the command before anything is called
// or written. The type of word 0 then selects the action.
OS_SHELL_BY_NAME static void osShellExcOneEx(void)
{
    uint32_t n = g_stShCmd.uwWordNum;
    bool failed = false;
    for (uint32_t i = 0; i < n; i++) {
        if (osShellParsePara(i) != 0) {
            failed = true;
            break;
        }
    }
    // Comes before the test of `failed`, so that in modify mode a word that cannot be parsed also
    // reaches osshellmerror. Only a single plain value is written.
    if (g_bModifyMemFlag != 0) {
        if (!failed && n == 1 && g_stShCmd.astParams[0].uwType == SHELL_PARA_VALUE) {
            (void)osshellmwrite(g_stShCmd.astParams[0].uwValue);
        } else {
            (void)KRX_Printf(SHELL_TXT_MODIFY);
            (void)osshellmerror();
        }
        return;
    }
    if (failed) {
        return;
    }
    if (n > 1) {
        uint32_t t1 = g_stShCmd.astParams[1].uwType;
        bool maHelp = osShellIsCmd("osshellma") || osShellIsCmd("osshellhelp");
        bool md = osShellIsCmd("osshellm") || osShellIsCmd("osshelld");
        // An unknown name as word 1 is meaningful only to osshellma and osshellhelp, and osshellm
        // and osshelld take no string there.
        if ((t1 == SHELL_PARA_NAME && !maHelp) || (t1 == SHELL_PARA_STRING && md)) {
            (void)KRX_Printf(SHELL_TXT_SYNTAX);
            return;
        }
    }
    switch (g_stShCmd.astParams[0].uwType) {
    case SHELL_PARA_VALUE:
    case SHELL_PARA_STRING:
        if (n == 1) {
            osShellPrintValue(g_stShCmd.astParams[0].uwValue);
        } else {
            (void)KRX_Printf(SHELL_TXT_SYNTAX);
        }
        break;
    case SHELL_PARA_VAR:
        if (n == 1) {
            osShellPrintAddr(g_stShCmd.astParams[0].uwAddr);
        } else if (n == 2) {
            osShellAssignment();
            // Reads the memory again rather than echoing the typed value, so the user sees what
            // the variable holds now.
            osShellPrintAddr(g_stShCmd.astParams[0].uwAddr);
        } else {
            (void)KRX_Printf(SHELL_TXT_SYNTAX);
        }
        break;
    case SHELL_PARA_FUNC:
        osShellExcFunc();
        break;
    default:
        osShellAddVar();
        break;
    }
}

OS_SHELL_BY_NAME static void osShellExcOne(char *cmd)
{
    memset(g_bisString, 0, sizeof(g_bisString));
    osShellDelExcSpace(cmd);
    uint32_t words = osShellParseCmd(cmd);
    // The upper bound also protects osShellExcOneEx, whose loops index the word and parameter
    // arrays by this count.
    if (words == 0 || words > OS_SHELL_MAX_WORDS) {
        if (g_bModifyMemFlag != 0) {
            (void)KRX_Printf(SHELL_TXT_MODIFY);
            (void)osshellmerror();
        } else {
            (void)KRX_Printf(words == 0 ? SHELL_TXT_SYNTAX : SHELL_TXT_TOO_MANY);
        }
        return;
    }
    osShellExcOneEx();
}

static bool osShellBlank(const char *cmd)
{
    for (; *cmd != 0; cmd++) {
        if (*cmd != ' ') {
            return false;
        }
    }
    return true;
}

// Runs the commands of one line in order and returns how many were found, blank ones included.
// Commands beyond OS_SHELL_MAX_CMDS are not run. The line is modified while it is parsed.
uint32_t osShellExcCmdLine(uint32_t transId, char *line)
{
    s_uwCmdTransId = transId;
    bool tab = g_uwUartTabFlag != 0 && strcmp(line, "osShellTAB") == 0;
    s_bTabLine = tab;
    // The history entry must be made before the split below, which writes terminators into the
    // line. Completion, lookup and modify-memory input is not recorded.
    if (g_bLkupFlag == 0 && g_bModifyMemFlag == 0 && !tab) {
        (void)osCmdHistoryRec(line);
    }
    char *cmds[OS_SHELL_MAX_CMDS];
    uint32_t num = 0;
    char *save = nullptr;
    for (char *c = osStrtok_r(line, ";", &save); c != nullptr && num < OS_SHELL_MAX_CMDS;
         c = osStrtok_r(nullptr, ";", &save)) {
        cmds[num++] = c;
    }
    // An empty line in modify mode is an input of its own and goes to osshellmreturn; outside that
    // mode it just brings the prompt back.
    if (num == 0 && g_bModifyMemFlag != 0) {
        osDbgagentTransBufferSetv(transId);
        (void)osshellmreturn();
        osAgentRspToSvr(transId, 1);
    }
    for (uint32_t i = 0; i < num; i++) {
        if (osShellBlank(cmds[i])) {
            continue;
        }
        osDbgagentTransBufferSetv(transId);
        osShellExcOne(cmds[i]);
        osAgentRspToSvr(transId, 1);
    }
    osDbgagentTransBufferSetv(transId);
    // The flags are read again after the commands ran, so a command that switched to lookup or
    // modify mode ends its line without the "->" prompt.
    if (g_bLkupFlag != 0 || tab) {
        g_uwUartTabFlag = 0;
        osAgentRspToSvr(transId, 0);
    } else if (g_bModifyMemFlag != 0) {
        osAgentRspToSvr(transId, 0);
    } else {
        (void)KRX_Show(transId, "->");
        osAgentRspToSvr(transId, 0);
    }
    return num;
}
