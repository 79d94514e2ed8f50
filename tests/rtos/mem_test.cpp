// Memory partitions: partition-0 layout, the FSC allocator and the partition
// interface.
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "rtos/fake_kernel_base.h"
#include "rtos/krx_config.h"
#include "rtos/krx_error.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_mem.h"
#include "rtos/krx_record.h"

namespace {

// Kernel structures hold addresses in 32 bits, so the tests depend on buffers that lie below 4 GB;
// a higher address would be cut here.
uint32_t A(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
// Turns a stored 32-bit address back into a block header pointer, the reverse of A.
FscMemHdr *H(uint32_t a) { return reinterpret_cast<FscMemHdr *>(static_cast<uintptr_t>(a)); }
// The word just before a user area holds the address of the block's header. Going through it also
// works for aligned blocks, whose header need not touch the user area.
FscMemHdr *HdrOf(void *p) { return H(reinterpret_cast<uint32_t *>(p)[-1]); }

// A failed allocation returns just a null pointer; its code is read from the kernel record. The
// value stays until another error replaces it or a test clears it.
uint32_t LastKernelError() { return g_pstCdaInfoAddr->uwLastError; }

// Walks a partition physically and through its class lists and checks every
// invariant of the allocator. Returns the number of free blocks.
uint32_t CheckPartition(uint32_t ptNo)
{
    const MemPtInfo *pt = &g_pstMemPtInfo[ptNo];
    EXPECT_EQ(pt->ucCreated, 1);
    // Collected from the physical walk and compared further down with what the class lists
    // contain, so a block missing from either side is caught.
    std::set<uint32_t> freeBlocks;
    uint32_t freeSum = 0;
    // Each header repeats the size of the block before it if that block is free, and 0 if it is
    // used. This variable carries the value expected in the next header.
    uint32_t prevFree = 0;
    bool prevWasFree = false;
    uint32_t a = pt->uwStart;
    const uint32_t end = pt->uwStart + pt->uwSize;
    for (;;) {
        FscMemHdr *h = H(a);
        EXPECT_EQ(h->ucPtNo, ptNo) << "block at " << std::hex << a;
        EXPECT_EQ(h->uwPrevFreeSize, prevFree) << "previous-free size of block at " << std::hex << a;
        EXPECT_EQ(h->uwSize % 4, 0u);
        EXPECT_GE(h->uwSize, OS_FSC_HDR_SIZE);
        // The block that reaches the partition's end is the end block: a bare 20-byte header
        // marked as used, which stops the walk.
        if (a + h->uwSize == end) {
            EXPECT_EQ(h->uwLink, OS_FSC_USED_MAGIC) << "end block";
            EXPECT_EQ(h->uwSize, OS_FSC_HDR_SIZE) << "end block";
            break;
        }
        // A size below the header or past the end would make the walk loop or leave the partition.
        // Returning 0 also fails callers that expect a certain number of free blocks.
        if (h->uwSize < OS_FSC_HDR_SIZE || a + h->uwSize > end) {
            ADD_FAILURE() << "block chain broken at " << std::hex << a;
            return 0;
        }
        // An allocated block holds the magic in its link field, while a free block uses that field
        // for its class list. The link is therefore what tells the two apart.
        bool isFree = h->uwLink != OS_FSC_USED_MAGIC;
        if (isFree) {
            EXPECT_FALSE(prevWasFree) << "two adjacent free blocks at " << std::hex << a;
            EXPECT_GE(h->uwSize, OS_FSC_MIN_BLOCK);
            freeBlocks.insert(a);
            freeSum += h->uwSize;
            prevFree = h->uwSize;
        } else {
            prevFree = 0;
        }
        prevWasFree = isFree;
        a += h->uwSize;
    }
    // The free count covers whole blocks, headers included, but not the end block.
    EXPECT_EQ(freeSum, pt->uwFree);

    // A shared partition's control block starts with its shared header.
    const uint32_t ctrlAddr = pt->uwCtrl + (pt->aucShared[0] != 0 ? sizeof(MemShPtHead) : 0u);
    const FscMemCtrl *ctrl = reinterpret_cast<const FscMemCtrl *>(static_cast<uintptr_t>(ctrlAddr));
    std::set<uint32_t> listed;
    // Each class is a circular, doubly linked list whose head sits in the control block, so an
    // empty class has a head that links to itself.
    for (uint32_t c = 0; c < OS_FSC_CLASS_NUM; c++) {
        const FscMemHdr *head = &ctrl->astHead[c];
        uint32_t prev = A(head);
        for (uint32_t b = head->uwLink; b != A(head); b = H(b)->uwLink) {
            EXPECT_EQ(H(b)->uwPrevLink, prev);
            // The class is the position of the size's highest set bit. A 24-byte block has 27
            // leading zeros, giving class 31 - 27 = 4; sizes 16 to 31 share that class.
            EXPECT_EQ(31u - static_cast<uint32_t>(__builtin_clz(H(b)->uwSize)), c) << "block in the wrong class";
            // A block found a second time, in this class or another, fails the insert.
            EXPECT_TRUE(listed.insert(b).second) << "block listed twice";
            prev = b;
        }
        EXPECT_EQ(head->uwPrevLink, prev);
        // Class c owns bit 31 - c, so class 4 is bit 27. The check goes one way: a bit left set
        // for an empty class is not reported here.
        if (head->uwLink != A(head)) {
            EXPECT_NE(pt->uwBitmap & (1u << (31 - c)), 0u) << "non-empty class " << c << " without its bit";
        }
    }
    EXPECT_NE(pt->uwBitmap & 1u, 0u) << "end marker";
    EXPECT_EQ(listed, freeBlocks);
    // The peak cannot be below what is in use now, and the used amount includes the end block.
    if (ctrl->uwPeakUsed != 0) {  // 0 until the first allocation
        EXPECT_GE(ctrl->uwPeakUsed, pt->uwSize - pt->uwFree);
    }
    return static_cast<uint32_t>(freeBlocks.size());
}

// Adds user partitions to the partition-0 fixture. A test creates them through CreateUserPt, works
// on them with the public calls and then has CheckPartition compare the block chain, the class
// lists and the counters.
class FscMemTest : public Pt0Fixture {
protected:
    // A user partition over a buffer of its own.
    uint8_t *CreateUserPt(uint32_t ptNo, uint32_t size)
    {
        // The partition gets exactly the requested size and the 64 spare bytes stay outside it.
        // When the outer vector grows it moves the inner ones, so addresses already given to the
        // kernel stay valid.
        buffers.emplace_back(size + 64);
        uint8_t *p = buffers.back().data();
        MemPtCreateParam param;
        std::memset(&param, 0, sizeof(param));
        param.enArith = MEM_ARITH_FSC;
        param.uwPtAddr = A(p);
        param.uwPtSize = size;
        EXPECT_EQ(KRX_MemPtCreate(&param, ptNo), 0u);
        return p;
    }
    // Keeps the partitions' memory alive until the test ends. The order is that of creation, not
    // of partition number.
    std::vector<std::vector<uint8_t>> buffers;
};

// Checks where initialisation places things, from the base up: the kernel record, the partition
// records, partition 0's control block, then the heap. With 12 partitions these offsets are 0,
// 332, 956 and 1600 bytes.
TEST_F(FscMemTest, Partition0AreaHoldsKernelRecordRecordsAndHeap)
{
    const uint32_t base = A(area);
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    ASSERT_EQ(A(cda), base);
    EXPECT_EQ(g_stMagicWordInfo.uwCdaAddr, base);
    EXPECT_EQ(cda->uwMagic, OS_CDA_MAGIC);
    EXPECT_EQ(cda->ucConst10, 10);
    EXPECT_EQ(cda->usConst2, 2);
    EXPECT_EQ(cda->ucExcCause, 0xff);
    EXPECT_EQ(cda->usPtNum, 12);
    EXPECT_EQ(cda->uwMagic2, OS_CDA_MAGIC2);
    EXPECT_EQ(cda->uwErrIndex, 0u);
    EXPECT_EQ(cda->uwTskCB, 0u) << "entries of modules not initialised stay 0";

    // Records follow the 236 + 8 x 12 byte record, then the control block.
    ASSERT_EQ(A(g_pstMemPtInfo), base + 236 + 8 * 12);
    const MemPtInfo *pt0 = &g_pstMemPtInfo[0];
    EXPECT_EQ(pt0->uwCtrl, base + 236 + 8 * 12 + 52 * 12);
    EXPECT_EQ(pt0->uwStart, pt0->uwCtrl + 644);
    EXPECT_EQ(pt0->uwStart + pt0->uwSize, base + kAreaSize - OS_MEM_INT_TABLES_SIZE) << "interrupt tables stay outside";
    // The 20 bytes missing from the free count are the end block.
    EXPECT_EQ(pt0->uwFree, pt0->uwSize - 20);
    EXPECT_EQ(CheckPartition(0), 1u);

    // Two words for the task stack area, then a start and a size for each of the 12 partitions: 26
    // words.
    uint32_t out[2 + 2 * 12];
    // A fill other than 0 shows that the zeros expected below were written by the call.
    std::memset(out, 0xee, sizeof(out));
    ASSERT_EQ(KRX_CdaInfoGet(out), 0u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], pt0->uwStart);
    EXPECT_EQ(out[3], pt0->uwSize);
    for (int i = 1; i < 12; i++) {
        EXPECT_EQ(out[2 + 2 * i], 0u);
        EXPECT_EQ(out[3 + 2 * i], 0u);
    }
    EXPECT_NE(KRX_CdaInfoGet(nullptr), 0u);

    // The task module publishes its configuration; its stack area shows up.
    uint32_t tskCfg[6] = {20, 0x1000, 0x1000, 0x12340000, 0x8000, 0xcacacaca};
    cda->uwTskModInfo = A(tskCfg);
    ASSERT_EQ(KRX_CdaInfoGet(out), 0u);
    EXPECT_EQ(out[0], 0x12340000u);
    EXPECT_EQ(out[1], 0x8000u);
}

TEST(FscMemInitTest, AreaChecks)
{
    // 0x27fc is 10236, one word below the 10240 bytes that the check asks for.
    EXPECT_EQ(osGetPT0Addr(0x10000, 0x27fc), OS_ERRNO_MEM_PT0_AREA_TOOSMALL);
    // Two partitions are added to the configured number: 254 would make 256 and is refused, while
    // 10 gives the 12 seen below.
    KrxMemModInfo tooMany = {254};
    EXPECT_EQ(osFscMemRegister(&tooMany), OS_ERRNO_MEM_PT_NUM_TOO_LARGE);
    KrxMemModInfo info = {10};
    ASSERT_EQ(osFscMemRegister(&info), 0u);
    EXPECT_EQ(g_uwMemPtNum, 12u);

    // 10 KB is accepted by the start-up check but leaves too little once the
    // interrupt tables, the records and the control block are placed.
    std::vector<uint8_t> small(0x2800);
    ASSERT_EQ(osGetPT0Addr(A(small.data()), 0x2800), 0u);
    EXPECT_EQ(osMemInit(), 0u);
    ASSERT_NE(g_pstMemPtInfo, nullptr);
    // In numbers: 10240 - 6144 - 332 - 624 - 644 leaves a heap of 2496 bytes.
    EXPECT_EQ(g_pstMemPtInfo[0].uwSize, 0x2800u - 0x1800 - (236 + 96) - 52 * 12 - 644);

    // After the records, the control block and the smallest FSC area (44
    // bytes) must fit: 0x2b0 bytes.
    std::vector<uint8_t> tiny(0x1800 + 236 + 96 + 52 * 12 + 0x2ac);
    ASSERT_EQ(osGetPT0Addr(A(tiny.data()), static_cast<uint32_t>(tiny.size())), OS_ERRNO_MEM_PT0_AREA_TOOSMALL);
    g_stPT0Info.uwStart = A(tiny.data());  // bypass the 10 KB start-up check
    g_stPT0Info.uwSize = static_cast<uint32_t>(tiny.size());
    EXPECT_EQ(osMemInit(), OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL);
    // The missing word makes the heap exactly 44 bytes, of which the end block takes 20 and 24
    // remain free.
    g_stPT0Info.uwSize += 4;
    EXPECT_EQ(osMemInit(), 0u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwSize, 44u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, 24u);
}

// One byte is rounded up to a word, and with the 20-byte header that makes the 24-byte minimum.
// Freeing must restore both the byte count and the single free block.
TEST_F(FscMemTest, OneByteTakesAMinimumBlockAndIsWordAligned)
{
    uint32_t before = g_pstMemPtInfo[0].uwFree;
    void *p = KRX_MemAlloc(OS_MID_TSK, 0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(A(p) % 4, 0u);
    FscMemHdr *h = HdrOf(p);
    EXPECT_EQ(h->uwLink, OS_FSC_USED_MAGIC);
    EXPECT_GE(h->uwSize, 24u);
    EXPECT_EQ(A(h), A(p) - 20) << "header right before the user area";
    EXPECT_EQ(h->ucPtNo, 0);
    EXPECT_EQ(h->ucFlag, 0);
    // The partition is charged for the whole block, header included, not for the requested size.
    EXPECT_EQ(before - g_pstMemPtInfo[0].uwFree, h->uwSize);
    CheckPartition(0);
    EXPECT_EQ(KRX_MemFree(0, p), 0u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, before);
    EXPECT_EQ(CheckPartition(0), 1u);
}

// The test hook: armed at n, the nth allocation from then on fails once as
// an exhausted partition does and changes nothing; the count goes on and
// later allocations are served; 0 switches it off.
TEST_F(FscMemTest, FailHookFailsTheNthAllocationOnce)
{
    const uint32_t before = g_pstMemPtInfo[0].uwFree;
    KRX_MemFailNth(2);
    void *a = KRX_MemAlloc(OS_MID_TSK, 0, 16);
    EXPECT_NE(a, nullptr);
    const uint32_t free_after_one = g_pstMemPtInfo[0].uwFree;
    // The second allocation goes through the aligned call on purpose: both calls advance the same
    // counter.
    EXPECT_EQ(KRX_MemAllocAlign(OS_MID_TSK, 0, 16, 4), nullptr);
    EXPECT_EQ(KRX_GetLastError(), OS_ERRNO_MEM_ALLOC_NO_MEMORY);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, free_after_one);
    void *c = KRX_MemAlloc(OS_MID_TSK, 0, 16);
    EXPECT_NE(c, nullptr);
    // The failed allocation is counted too.
    EXPECT_EQ(KRX_MemAllocCount(), 3u);
    KRX_MemFailNth(0);
    // Disarming also sets the count back to 0.
    EXPECT_EQ(KRX_MemAllocCount(), 0u);
    void *d = KRX_MemAlloc(OS_MID_TSK, 0, 16);
    EXPECT_NE(d, nullptr);
    for (void *p : {a, c, d})
        EXPECT_EQ(KRX_MemFree(0, p), 0u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, before);
}

TEST_F(FscMemTest, AlignmentPowers)
{
    struct Case { uint32_t pow; uint32_t size; bool ok; };
    // Accepted powers run from 2 to 14, that is from 4 bytes to 16 KB; the cases stand on both
    // sides of each limit.
    const Case cases[] = {
        {0, 8, false}, {1, 8, false}, {2, 8, true}, {3, 8, true}, {4, 1, true}, {5, 100, true},
        {8, 3, true}, {12, 5000, true}, {13, 1, true}, {14, 0x4001, true}, {15, 8, false}, {31, 8, false},
    };
    std::vector<void *> blocks;
    for (const Case &c : cases) {
        // Cleared so that a refusal cannot pass on the code left by the previous case.
        g_pstCdaInfoAddr->uwLastError = 0;
        void *p = KRX_MemAllocAlign(0, 0, c.size, c.pow);
        if (!c.ok) {
            EXPECT_EQ(p, nullptr) << "power " << c.pow;
            EXPECT_EQ(LastKernelError(), OS_ERRNO_MEM_ALLOC_ALIGN_INVALID) << "power " << c.pow;
            continue;
        }
        ASSERT_NE(p, nullptr) << "power " << c.pow;
        EXPECT_EQ(A(p) % (1u << c.pow), 0u) << "power " << c.pow;
        std::memset(p, 0xa5, c.size);  // the whole user area is usable
        blocks.push_back(p);
        CheckPartition(0);
    }
    // A fixed seed keeps the order of the frees the same from run to run, so a failure can be
    // repeated.
    std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
    for (void *p : blocks) {
        EXPECT_EQ(KRX_MemFree(0, p), 0u);
    }
    // A single free block at the end means that the pieces cut off for alignment were merged back
    // as well.
    EXPECT_EQ(CheckPartition(0), 1u);
}

TEST_F(FscMemTest, DoubleFreeAndForeignPointersAreRefused)
{
    std::vector<void *> damaged;
    // The hook is a plain function pointer, so its lambda cannot capture. A static pointer can be
    // used without a capture and leads it to this test's vector.
    static std::vector<void *> *s_damaged;
    s_damaged = &damaged;
    ASSERT_EQ(KRX_MemDamageHookReg([](void *p) { s_damaged->push_back(p); }), 0u);
    // The hook outlives this test in a process that runs the whole suite: take it
    // away with the vector it writes to.
    struct Unhook {
        // A destructor also runs when an ASSERT leaves the test early, which a call on the last
        // line would not.
        ~Unhook() { KRX_MemDamageHookReg(nullptr); }
    } unhook;

    void *a = KRX_MemAlloc(0, 0, 64);
    void *b = KRX_MemAlloc(0, 0, 64);  // b lies below a; freeing a then b merges b into a's free block
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(KRX_MemFree(0, a), 0u);
    // The first free replaced the used magic in a's header with a list link, and that is how the
    // second one is recognised.
    EXPECT_EQ(KRX_MemFree(0, a), OS_ERRNO_MEM_FREE_SH_DAMAGED);
    EXPECT_EQ(KRX_MemFree(0, b), 0u);
    uint32_t freeAfter = g_pstMemPtInfo[0].uwFree;
    EXPECT_EQ(KRX_MemFree(0, b), OS_ERRNO_MEM_FREE_SH_DAMAGED);
    // The header of a now lies inside the merged block. It must not keep a used mark there, or
    // this stale pointer would pass for a live block.
    EXPECT_EQ(KRX_MemFree(0, a), OS_ERRNO_MEM_FREE_SH_DAMAGED);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, freeAfter);

    const MemPtInfo *pt0 = &g_pstMemPtInfo[0];
    // The address a user area of the end block would have. That block carries the used magic like
    // an allocated one, so the magic alone would not refuse it.
    void *pastEnd = reinterpret_cast<void *>(static_cast<uintptr_t>(pt0->uwStart + pt0->uwSize));
    EXPECT_EQ(KRX_MemFree(0, pastEnd), OS_ERRNO_MEM_FREE_SH_DAMAGED) << "the end block is never handed out";
    uint32_t local[8] = {0};
    EXPECT_EQ(KRX_MemFree(0, &local[4]), OS_ERRNO_MEM_FREE_SH_DAMAGED) << "word before is 0";
    EXPECT_EQ(KRX_MemFree(0, nullptr), OS_ERRNO_MEM_FREE_ADDR_INVALID);
    // The damage hook receives the pointers in the order of the refused frees. The null pointer is
    // missing, because it is refused with its own code and without the hook.
    EXPECT_EQ(damaged, (std::vector<void *>{a, b, a, pastEnd, &local[4]}));
    EXPECT_EQ(CheckPartition(0), 1u);
}

TEST_F(FscMemTest, FreeingNeighboursMergesInEitherOrder)
{
    for (int order = 0; order < 2; order++) {
        // Blocks are carved from the top of the free block: guard < b < a.
        void *a = KRX_MemAlloc(0, 0, 100);
        void *b = KRX_MemAlloc(0, 0, 200);
        void *guard = KRX_MemAlloc(0, 0, 8);
        ASSERT_TRUE(a && b && guard);
        FscMemHdr *ha = HdrOf(a);
        FscMemHdr *hb = HdrOf(b);
        ASSERT_EQ(A(hb) + hb->uwSize, A(ha)) << "adjacent";
        // Taken before the frees, since merging rewrites the headers.
        uint32_t sum = ha->uwSize + hb->uwSize;
        uint32_t hbAddr = A(hb);
        if (order == 0) {
            EXPECT_EQ(KRX_MemFree(0, a), 0u);
            EXPECT_EQ(KRX_MemFree(0, b), 0u);
        } else {
            EXPECT_EQ(KRX_MemFree(0, b), 0u);
            EXPECT_EQ(KRX_MemFree(0, a), 0u);
        }
        EXPECT_EQ(CheckPartition(0), 2u) << "the merged pair and the rest of the heap";
        // The merged block starts at the lower header, that of b, whichever of the two was freed
        // first.
        EXPECT_NE(H(hbAddr)->uwLink, OS_FSC_USED_MAGIC);
        EXPECT_EQ(H(hbAddr)->uwSize, sum) << "order " << order;
        // Freeing the guard joins everything into one block again.
        EXPECT_EQ(KRX_MemFree(0, guard), 0u);
        EXPECT_EQ(CheckPartition(0), 1u);
        // The free count has to return to its starting value in both rounds, so no bytes are lost
        // in merging.
        EXPECT_EQ(g_pstMemPtInfo[0].uwFree, g_pstMemPtInfo[0].uwInitFree);
    }
}

TEST_F(FscMemTest, AllocationFailuresReturnNullAndReportTheCode)
{
    CreateUserPt(2, 4096);
    struct Case { uint32_t pt; uint32_t size; uint32_t code; };
    // The huge sizes test the arithmetic: 0xfffffff0 plus a 20-byte header wraps to 4 in 32 bits
    // and would look like a tiny request. Asking partition 2 for 4096 bytes fails because the
    // header and the end block need room too.
    const Case cases[] = {
        {12, 16, OS_ERRNO_MEM_PTNO_INVALID},
        {255, 16, OS_ERRNO_MEM_PTNO_INVALID},
        {5, 16, OS_ERRNO_MEM_PT_NOT_CREATED},
        {1, 16, OS_ERRNO_MEM_PT_NOT_CREATED},
        {0, 0, OS_ERRNO_MEM_ALLOC_SIZE_ZERO},
        {2, 4096, OS_ERRNO_MEM_ALLOC_NO_MEMORY},
        {2, 0xffffffffu, OS_ERRNO_MEM_ALLOC_NO_MEMORY},
        {2, 0xfffffff0u, OS_ERRNO_MEM_ALLOC_NO_MEMORY},
        {0, 0x100000, OS_ERRNO_MEM_ALLOC_NO_MEMORY},
    };
    for (const Case &c : cases) {
        // Read before the call, because this is the slot the coming error is written to.
        uint32_t idx = g_pstCdaInfoAddr->uwErrIndex;
        EXPECT_EQ(KRX_MemAlloc(0, c.pt, c.size), nullptr) << c.pt << "/" << c.size;
        EXPECT_EQ(LastKernelError(), c.code) << c.pt << "/" << c.size;
        EXPECT_EQ(g_pstCdaInfoAddr->astErr[idx].uwCode, c.code) << "recorded in the error ring";
    }
    EXPECT_TRUE(g_fake.svcCodes.empty());
    CheckPartition(2);
}

TEST_F(FscMemTest, ExhaustAndRecoverSmallPartition)
{
    CreateUserPt(3, 8192);
    const MemPtInfo *pt = &g_pstMemPtInfo[3];
    std::mt19937 rng(11);
    std::vector<void *> blocks;
    for (;;) {
        // Sizes from 1 to 300 bytes until the first refusal, so some small free remainder may
        // stay.
        void *p = KRX_MemAlloc(0, 3, 1 + rng() % 300);
        if (p == nullptr) {
            break;
        }
        EXPECT_GE(A(p), pt->uwStart);
        EXPECT_LT(A(p), pt->uwStart + pt->uwSize);
        blocks.push_back(p);
    }
    EXPECT_EQ(LastKernelError(), OS_ERRNO_MEM_ALLOC_NO_MEMORY);
    // Even if each request were 300 bytes, 320 with its header, 25 of them would fit in the 8172
    // bytes available.
    EXPECT_GT(blocks.size(), 20u);
    CheckPartition(3);
    MemPtState st;
    ASSERT_EQ(KRX_MemPtStateGet(3, &st), 0u);
    // Nothing has been freed yet, so the peak equals the bytes now in use.
    EXPECT_EQ(st.uwPeakUsed, pt->uwSize - pt->uwFree);
    uint32_t peak = st.uwPeakUsed;
    std::shuffle(blocks.begin(), blocks.end(), rng);
    for (void *p : blocks) {
        ASSERT_EQ(KRX_MemFree(0, p), 0u);
    }
    EXPECT_EQ(CheckPartition(3), 1u);
    ASSERT_EQ(KRX_MemPtStateGet(3, &st), 0u);
    // After the frees in random order the partition is one block of its first size again.
    EXPECT_EQ(st.uwFreeSize, pt->uwInitFree);
    EXPECT_EQ(st.uwMaxFreeBlk, pt->uwInitFree);
    EXPECT_EQ(st.uwPeakUsed, peak) << "the peak is kept";
}

// Random allocations of mixed sizes and alignments against both kinds of
// partition, with every invariant checked after each step.
TEST_F(FscMemTest, RandomAllocFreeKeepsInvariants)
{
    CreateUserPt(4, 64 * 1024);
    std::mt19937 rng(1234);
    // What the test remembers of a block: the fill byte shows later whether another block or a
    // header was written over its contents.
    struct Live { void *p; uint32_t size; uint8_t fill; uint32_t pt; };
    std::vector<Live> live;
    for (int step = 0; step < 3000; step++) {
        uint32_t pt = (rng() & 1) ? 4u : 0u;
        // Slightly more allocations than frees, 55 to 45, so the partitions fill up over the run
        // and exhaustion is reached as well as reuse.
        if (live.empty() || rng() % 100 < 55) {
            // One request in eight may reach 6000 bytes; the others stay at 200 or less.
            uint32_t size = (rng() % 8 == 0) ? 1 + rng() % 6000 : 1 + rng() % 200;
            // A quarter of the requests use a random power from 2 to 12, up to 4096-byte
            // alignment; the rest use the normal word alignment.
            uint32_t pow = (rng() % 4 == 0) ? 2 + rng() % 11 : 2;
            void *p = KRX_MemAllocAlign(0, pt, size, pow);
            if (p == nullptr) {
                // Running out of memory is the one failure accepted here.
                EXPECT_EQ(LastKernelError(), OS_ERRNO_MEM_ALLOC_NO_MEMORY);
                continue;
            }
            ASSERT_EQ(A(p) % (1u << pow), 0u);
            uint8_t fill = static_cast<uint8_t>(rng());
            std::memset(p, fill, size);
            live.push_back({p, size, fill, pt});
        } else {
            size_t i = rng() % live.size();
            const Live &l = live[i];
            // The contents are compared before the free, since freeing may reuse the user area.
            for (uint32_t k = 0; k < l.size; k++) {
                ASSERT_EQ(static_cast<uint8_t *>(l.p)[k], l.fill) << "block contents overwritten";
            }
            ASSERT_EQ(KRX_MemFree(0, l.p), 0u);
            live.erase(live.begin() + static_cast<long>(i));
        }
        // The complete walk of both partitions is made at one step in fifty.
        if (step % 50 == 0) {
            CheckPartition(0);
            CheckPartition(4);
            // CheckPartition reports without stopping the test, so the run ends here before one
            // broken invariant produces thousands of messages.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
    for (const Live &l : live) {
        ASSERT_EQ(KRX_MemFree(0, l.p), 0u);
    }
    EXPECT_EQ(CheckPartition(0), 1u);
    EXPECT_EQ(CheckPartition(4), 1u);
}

TEST_F(FscMemTest, PartitionCreateChecks)
{
    std::vector<uint8_t> buf(0x10000);
    const uint32_t b = A(buf.data());
    struct Case { const char *what; uint32_t pt; uint32_t arith; uint32_t addr; uint32_t size; bool nullParam; uint32_t code; };
    // The rows also fix the order of the checks: a range past 4 GB with a bad algorithm gets the
    // algorithm's code. 0xfffffffd aligned up to 4 becomes 0, hence its own code. In the last row
    // 3 bytes go to aligning the start, and the 43 that remain are too few. The area in front of
    // the kernel record is refused because its last 16 bytes reach into the record.
    const Case cases[] = {
        {"partition 1", 1, 0, b, 4096, false, OS_ERRNO_MEM_PTNO_INVALID},
        {"partition 0", 0, 0, b, 4096, false, OS_ERRNO_MEM_PTNO_INVALID},
        {"partition M", 12, 0, b, 4096, false, OS_ERRNO_MEM_PTNO_INVALID},
        {"null parameter", 2, 0, b, 4096, true, OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID},
        {"start 0", 2, 0, 0, 4096, false, OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID},
        {"size 0", 2, 0, b, 0, false, OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID},
        {"wraps around", 2, 0, 0xfffff000u, 0x2000, false, OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID},
        // A range past 4 GB is refused only where the area would be laid out;
        // the checks before that answer as for any range.
        {"wraps around, algorithm 5", 2, 5, 0xfffff000u, 0x2000, false, OS_ERRNO_MEM_ALGORITHM_INVALID},
        {"wraps around, shared FSC", 2, 2, 0xfffff000u, 0x2000, false, OS_ERRNO_MEM_PTCREATE_SHARE_ARITH},
        {"start aligns up to 0", 2, 0, 0xfffffffdu, 0x10, false, OS_ERRNO_MEM_PTCREATE_ADDR_TOOLARGE},
        {"algorithm 5", 2, 5, b, 4096, false, OS_ERRNO_MEM_ALGORITHM_INVALID},
        {"slice pool", 2, 1, b, 4096, false, OS_ERRNO_MEM_ALGORITHM_UNINSTALLED},
        {"shared pool", 2, 3, b, 4096, false, OS_ERRNO_MEM_ALGORITHM_UNINSTALLED},
        {"shared FSC", 2, 2, b, 4096, false, OS_ERRNO_MEM_PTCREATE_SHARE_ARITH},
        {"over partition 0's heap", 2, 0, g_pstMemPtInfo[0].uwStart + 0x1000, 4096, false, OS_ERRNO_MEM_PT_OVERLAP},
        {"over the kernel record", 2, 0, A(area) - 16, 32, false, OS_ERRNO_MEM_PT_OVERLAP},
        {"43 bytes", 2, 0, b, 43, false, OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL},
        {"44 bytes after aligning the start", 2, 0, b + 1, 46, false, OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL},
    };
    for (const Case &c : cases) {
        MemPtCreateParam p;
        std::memset(&p, 0, sizeof(p));
        p.enArith = c.arith;
        p.uwPtAddr = c.addr;
        p.uwPtSize = c.size;
        EXPECT_EQ(KRX_MemPtCreate(c.nullParam ? nullptr : &p, c.pt), c.code) << c.what;
    }
    EXPECT_EQ(g_pstCdaInfoAddr->uwLastError, 0u) << "creation errors are returned, not reported";

    MemPtCreateParam p;
    std::memset(&p, 0, sizeof(p));
    p.uwPtAddr = b + 1;  // aligned up to 4, size rounded down
    // 47 bytes less the 3 lost to aligning the start leave exactly 44, the smallest size accepted.
    p.uwPtSize = 47;
    ASSERT_EQ(KRX_MemPtCreate(&p, 2), 0u);
    EXPECT_EQ(g_pstMemPtInfo[2].uwStart, b + 4);
    EXPECT_EQ(g_pstMemPtInfo[2].uwSize, 44u);
    // The kernel record keeps its own copy of the area, and it must show the aligned values and
    // not the requested ones.
    EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, 2)->uwStart, b + 4);
    EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, 2)->uwSize, 44u);
    EXPECT_EQ(KRX_MemPtCreate(&p, 2), OS_ERRNO_MEM_PT_ALREADY_CREATED);
    MemPtCreateParam wrap = p;
    wrap.uwPtAddr = 0xfffff000u;
    wrap.uwPtSize = 0x2000;
    // An existing partition is reported before the range is looked at.
    EXPECT_EQ(KRX_MemPtCreate(&wrap, 2), OS_ERRNO_MEM_PT_ALREADY_CREATED) << "a range past 4 GB";
    MemPtState before;
    MemPtState after;
    ASSERT_EQ(KRX_MemPtStateGet(0, &before), 0u);
    // This range is refused only after the control block was taken from partition 0, so the
    // failure path has to give it back.
    EXPECT_EQ(KRX_MemPtCreate(&wrap, 3), OS_ERRNO_MEM_PTCREATE_PARAMETER_INVALID);
    ASSERT_EQ(KRX_MemPtStateGet(0, &after), 0u);
    EXPECT_EQ(after.uwFreeSize, before.uwFreeSize) << "the control block went back to partition 0";
    // Partition 2 covers b + 4 up to b + 48, so a start at b + 40 overlaps its last 8 bytes, while
    // b + 48 is the first address past it.
    p.uwPtAddr = b + 40;
    EXPECT_EQ(KRX_MemPtCreate(&p, 3), OS_ERRNO_MEM_PT_OVERLAP);
    p.uwPtAddr = b + 48;
    EXPECT_EQ(KRX_MemPtCreate(&p, 3), 0u) << "adjacent is fine";
    // The 24 free bytes are one header and one word, so this block uses them up.
    void *x = KRX_MemAlloc(0, 2, 4);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(KRX_MemAlloc(0, 2, 4), nullptr) << "44 bytes hold a single 24-byte block";
}

// The allocation counter (the failing-allocation hook) unmasks between an
// allocation's checks and the allocation itself. An interrupt taken there
// whose handler deletes the partition leaves the allocation to a partition
// that no longer exists: it checks again under its mask and refuses.
TEST_F(FscMemTest, AnInterruptThatDeletesThePartitionBeforeTheAllocationGetsItRefused)
{
    CreateUserPt(7, 4096);
    bool taken = false;
    // The fake runs this at the unmask, in place of a real interrupt. Its check also needs it to
    // run once, as a second delete of partition 7 would not return 0.
    g_fake.atUnmask = [&] {
        taken = true;
        EXPECT_EQ(KRX_MemPtDelete(7), 0u);
    };
    EXPECT_EQ(KRX_MemAlloc(0, 7, 100), nullptr);
    EXPECT_TRUE(taken);
    // The code is the one for a partition that was not created, not the one for lack of memory.
    EXPECT_EQ(LastKernelError(), OS_ERRNO_MEM_PT_NOT_CREATED);
    // Without the interrupt the same request is served.
    CreateUserPt(7, 4096);
    EXPECT_NE(KRX_MemAlloc(0, 7, 100), nullptr);
}

// A partition's state read right after an interrupt that deleted it (taken
// before the read masks) answers as for a partition that does not exist.
TEST_F(FscMemTest, AStateReadAfterAnInterruptThatDeletedThePartitionFindsNone)
{
    CreateUserPt(7, 4096);
    bool taken = false;
    // Runs as the lock is being taken, so the partition still exists when the call begins and is
    // gone once it holds the lock.
    g_fake.atLock = [&] {
        taken = true;
        EXPECT_EQ(KRX_MemPtDelete(7), 0u);
    };
    MemPtState st;
    EXPECT_EQ(KRX_MemPtStateGet(7, &st), OS_ERRNO_MEM_NO_USE);
    EXPECT_TRUE(taken);
}

TEST_F(FscMemTest, TwelvePartitionsAndDeletion)
{
    uint32_t pt0Free = g_pstMemPtInfo[0].uwFree;
    for (uint32_t n = 2; n < 12; n++) {
        // Sizes run from 1008 to 1044 bytes, a different one for each partition, and the ten calls
        // use up numbers 2 to 11.
        uint8_t *p = CreateUserPt(n, 1000 + n * 4);
        EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, n)->uwStart, A(p));
    }
    EXPECT_LT(g_pstMemPtInfo[0].uwFree, pt0Free) << "control blocks come from partition 0";
    std::vector<uint8_t> more(4096);
    MemPtCreateParam p;
    std::memset(&p, 0, sizeof(p));
    p.uwPtAddr = A(more.data());
    p.uwPtSize = 4096;
    EXPECT_EQ(KRX_MemPtCreate(&p, 12), OS_ERRNO_MEM_PTNO_INVALID);

    // Left allocated on purpose: deleting partition 7 succeeds all the same.
    void *blk = KRX_MemAlloc(0, 7, 100);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(KRX_MemPtDelete(0), OS_ERRNO_MEM_DELETE_DEFAULT_PT);
    EXPECT_EQ(KRX_MemPtDelete(1), OS_ERRNO_MEM_DELETE_DEFAULT_PT);
    EXPECT_EQ(KRX_MemPtDelete(12), OS_ERRNO_MEM_PTNO_INVALID);
    for (uint32_t n = 2; n < 12; n++) {
        EXPECT_EQ(KRX_MemPtDelete(n), 0u);
        EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, n)->uwStart, 0u);
        EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, n)->uwSize, 0u);
        EXPECT_EQ(g_pstMemPtInfo[n].ucCreated, 0);
    }
    EXPECT_EQ(KRX_MemPtDelete(7), OS_ERRNO_MEM_PT_NOT_CREATED);
    // Partition 7 was the sixth one created, so its buffer has index 5.
    EXPECT_EQ(buffers[5][0], 0) << "the area is cleared";
    // Clearing the area also wiped the word in front of the user area, so the old pointer no
    // longer leads to a header.
    EXPECT_EQ(KRX_MemFree(0, blk), OS_ERRNO_MEM_FREE_SH_DAMAGED) << "blocks of a deleted partition are gone";
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, pt0Free) << "control blocks returned";
    EXPECT_EQ(CheckPartition(0), 1u);
    // A deleted number can be used again.
    CreateUserPt(7, 2048);
}

// The delete hook fails the nth delete that reaches the allocator, once: that
// partition stays created with its blocks and its area; refusals before the
// allocator are not counted.
TEST_F(FscMemTest, DeleteHookFailsTheNthDeleteOnceAndKeepsThePartition)
{
    const uint32_t pt0Free = g_pstMemPtInfo[0].uwFree;
    uint8_t *area2 = CreateUserPt(2, 2048);
    CreateUserPt(3, 2048);
    void *blk = KRX_MemAlloc(0, 2, 100);
    ASSERT_NE(blk, nullptr);
    std::memset(blk, 0x5a, 100);
    const uint32_t free2 = g_pstMemPtInfo[2].uwFree;
    // Of the deletes below, partition 1 is refused early and not counted, partition 3 is the first
    // and partition 2 the second, which fails.
    KRX_MemPtDeleteFailNth(2);
    EXPECT_EQ(KRX_MemPtDelete(1), OS_ERRNO_MEM_DELETE_DEFAULT_PT);
    EXPECT_EQ(KRX_MemPtDelete(3), 0u);
    EXPECT_EQ(KRX_MemPtDelete(2), OS_ERRNO_MEM_FREE_SH_DAMAGED);
    EXPECT_EQ(g_pstMemPtInfo[2].ucCreated, 1);
    EXPECT_EQ(g_pstMemPtInfo[2].uwFree, free2);
    EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, 2)->uwStart, A(area2));
    EXPECT_EQ(static_cast<uint8_t *>(blk)[99], 0x5a) << "the area is not cleared";
    // The block was cut from the top of the heap, so one free block remains below it.
    EXPECT_EQ(CheckPartition(2), 1u);
    EXPECT_EQ(KRX_MemFree(0, blk), 0u);
    EXPECT_EQ(KRX_MemPtDelete(2), 0u) << "once only";
    KRX_MemPtDeleteFailNth(0);
    EXPECT_EQ(g_pstMemPtInfo[2].ucCreated, 0);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, pt0Free) << "both control blocks returned";
}

// Shared partitions: the control block comes from partition 0 like any
// other and starts with the shared header; the routine checks the headers of
// the partitions already made before it creates one.
MemPtCreateParam SharedParam(uint32_t arith, uint32_t addr, uint32_t size)
{
    MemPtCreateParam p;
    // Fields that are not set below reach the kernel as 0.
    std::memset(&p, 0, sizeof(p));
    p.enArith = arith;
    p.uwPtAddr = addr;
    p.uwPtSize = size;
    return p;
}

TEST_F(FscMemTest, SharedPartitionHasItsHeaderInAControlBlockFromPartition0)
{
    std::vector<uint8_t> shared(0x4000);
    const uint32_t s = A(shared.data());
    const uint32_t pt0Free = g_pstMemPtInfo[0].uwFree;
    MemPtCreateParam p = SharedParam(MEM_ARITH_FSC, s, 0x4000);
    EXPECT_EQ(osMemShPtCreate(&p, 5), OS_ERRNO_MEM_ALGORITHM_INVALID) << "not a shared algorithm";
    p = SharedParam(MEM_ARITH_MCPOOL, s, 0x4000);
    EXPECT_EQ(osMemShPtCreate(&p, 5), OS_ERRNO_MEM_ALGORITHM_UNINSTALLED) << "no slice pool here";
    p = SharedParam(MEM_ARITH_MCDYNFSC, s, 40);
    EXPECT_EQ(osMemShPtCreate(&p, 5), OS_ERRNO_MEM_PTCREATE_SIZE_TOOSMALL) << "as for any FSC partition";

    p = SharedParam(MEM_ARITH_MCDYNFSC, s, 0x4000);
    ASSERT_EQ(osMemShPtCreate(&p, 5), 0u);
    const MemPtInfo &pt = g_pstMemPtInfo[5];
    // The shared header lives in the control block, so nothing is taken from the start of the
    // area.
    EXPECT_EQ(pt.uwStart, s) << "the whole area is managed";
    EXPECT_EQ(pt.uwSize, 0x4000u);
    EXPECT_EQ(pt.aucShared[0], 1);
    EXPECT_EQ(pt.aucShared[1], 1);
    EXPECT_TRUE(pt.uwCtrl >= g_pstMemPtInfo[0].uwStart &&
                pt.uwCtrl < g_pstMemPtInfo[0].uwStart + g_pstMemPtInfo[0].uwSize)
        << "the control block comes from partition 0";
    // The control block is an ordinary allocation with a header of its own, so partition 0 shrinks
    // by that whole block.
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, pt0Free - HdrOf(reinterpret_cast<void *>(pt.uwCtrl))->uwSize);
    const MemShPtHead *head = reinterpret_cast<const MemShPtHead *>(static_cast<uintptr_t>(pt.uwCtrl));
    EXPECT_EQ(head->uwMagic, OS_MEM_SH_MAGIC);
    EXPECT_EQ(head->uwPtNo, 5u);
    EXPECT_EQ(head->enArith, (uint32_t)MEM_ARITH_MCDYNFSC);
    EXPECT_EQ(head->uwAddr, s);
    EXPECT_EQ(head->uwSize, 0x4000u);
    EXPECT_EQ(CheckPartition(5), 1u);
    void *blk = KRX_MemAlloc(0, 5, 100);
    ASSERT_NE(blk, nullptr);
    EXPECT_EQ(KRX_MemFree(0, blk), 0u);

    // The headers of the partitions made are checked first.
    struct Case { const char *what; uint32_t pt; uint32_t addr; uint32_t size; uint32_t code; };
    // The number decides the answer: a different number over this memory is an overlap, the same
    // number with another start or size is a mismatch, and a full match means the partition exists
    // already.
    const Case cases[] = {
        {"another number over the same memory", 6, s + 0x100, 0x100, OS_ERRNO_MEM_PT_OVERLAP},
        {"the same number, another size", 5, s, 0x3000, OS_ERRNO_MEM_SHARE_PARA_MISMATCH},
        {"the same number, another start", 5, s + 4, 0x4000, OS_ERRNO_MEM_SHARE_PARA_MISMATCH},
        {"the same partition again", 5, s, 0x4000, OS_ERRNO_MEM_PT_ALREADY_CREATED},
    };
    for (const Case &c : cases) {
        MemPtCreateParam q = SharedParam(MEM_ARITH_MCDYNFSC, c.addr, c.size);
        EXPECT_EQ(osMemShPtCreate(&q, c.pt), c.code) << c.what;
    }
    // Starts inside the shared area and ends 0x100 bytes past it. A partial overlap is enough for
    // the ordinary create call to refuse as well.
    MemPtCreateParam q = SharedParam(MEM_ARITH_FSC, s + 0x3f00, 0x200);
    EXPECT_EQ(KRX_MemPtCreate(&q, 6), OS_ERRNO_MEM_PT_OVERLAP);
    EXPECT_EQ(g_pstMemPtInfo[6].ucCreated, 0);

    // Made again after a delete, from the control block just returned: the
    // header describes the new partition.
    ASSERT_EQ(KRX_MemPtDelete(5), 0u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, pt0Free);
    p = SharedParam(MEM_ARITH_MCDYNFSC, s, 0x2000);
    ASSERT_EQ(osMemShPtCreate(&p, 5), 0u);
    // Looked up afresh, since the old pointer belonged to the control block that the delete
    // returned.
    head = reinterpret_cast<const MemShPtHead *>(static_cast<uintptr_t>(g_pstMemPtInfo[5].uwCtrl));
    EXPECT_EQ(head->uwSize, 0x2000u);
    EXPECT_EQ(CheckPartition(5), 1u);
}

TEST_F(FscMemTest, SharedPartitionIsDeletedLikeAnyOther)
{
    // Filled with 0x55 so that the comparison at the end can see the clearing.
    std::vector<uint8_t> shared(0x4000, 0x55);
    const uint32_t pt0Free = g_pstMemPtInfo[0].uwFree;
    MemPtCreateParam p = SharedParam(MEM_ARITH_MCDYNFSC, A(shared.data()), 0x4000);
    ASSERT_EQ(osMemShPtCreate(&p, 5), 0u);
    ASSERT_NE(KRX_MemAlloc(0, 5, 100), nullptr);
    EXPECT_EQ(KRX_MemPtDelete(5), 0u) << "blocks still allocated are not checked";
    EXPECT_EQ(g_pstMemPtInfo[5].ucCreated, 0);
    EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, 5)->uwStart, 0u);
    EXPECT_EQ(osCdaPtArea(g_pstCdaInfoAddr, 5)->uwSize, 0u);
    EXPECT_EQ(g_pstMemPtInfo[0].uwFree, pt0Free) << "the control block went back to partition 0";
    EXPECT_EQ(std::vector<uint8_t>(0x4000, 0), shared) << "the area is cleared";
}

TEST_F(FscMemTest, StateAndUsage)
{
    uint8_t *buf = CreateUserPt(2, 100000);
    (void)buf;
    // Usage is counted in hundredths of a percent: 20 x 10000 / 100000 = 2.
    EXPECT_EQ(KRX_MemUsageGet(2), 2u) << "only the 20-byte end block is used";
    MemPtState st;
    ASSERT_EQ(KRX_MemPtStateGet(2, &st), 0u);
    EXPECT_EQ(st.uwFreeSize, 99980u);
    EXPECT_EQ(st.uwMaxFreeBlk, 99980u);
    // The end block is in use, but the peak stays 0 until the first allocation.
    EXPECT_EQ(st.uwPeakUsed, 0u);
    EXPECT_EQ(st.uwPtSize, 100000u);

    void *a = KRX_MemAlloc(0, 2, 40000);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(KRX_MemPtStateGet(2, &st), 0u);
    EXPECT_EQ(st.uwPeakUsed, 100000u - st.uwFreeSize);
    EXPECT_EQ(KRX_MemUsageGet(2), (100000u - st.uwFreeSize) * 10000u / 100000u);
    EXPECT_EQ(KRX_MemFree(0, a), 0u);
    ASSERT_EQ(KRX_MemPtStateGet(2, &st), 0u);
    // Read after the free, so it shows that the peak does not fall with the usage.
    EXPECT_GT(st.uwPeakUsed, 40000u);

    EXPECT_EQ(KRX_MemPtStateGet(2, nullptr), OS_ERRNO_MEM_INPUT_INVAILD);
    EXPECT_EQ(KRX_MemPtStateGet(3, &st), OS_ERRNO_MEM_NO_USE);
    EXPECT_EQ(KRX_MemPtStateGet(12, &st), OS_ERRNO_MEM_NO_USE);
    // No error is reported for a partition that does not exist; its usage is simply 0.
    EXPECT_EQ(KRX_MemUsageGet(3), 0u);
}

TEST_F(FscMemTest, LargestFreeBlockIsFromTheHighestClass)
{
    CreateUserPt(2, 20000);
    void *big = KRX_MemAlloc(0, 2, 5000);
    // The small blocks stay allocated between the others, so freeing big and small leaves separate
    // free blocks instead of one merged one.
    void *sep = KRX_MemAlloc(0, 2, 16);
    void *small = KRX_MemAlloc(0, 2, 300);
    void *sep2 = KRX_MemAlloc(0, 2, 16);
    ASSERT_TRUE(big && sep && small && sep2);
    ASSERT_EQ(KRX_MemFree(0, big), 0u);
    ASSERT_EQ(KRX_MemFree(0, small), 0u);
    MemPtState st;
    ASSERT_EQ(KRX_MemPtStateGet(2, &st), 0u);
    // Blocks are cut from the top, so the first block of the partition is what remains of the
    // original one. At about 14500 bytes it is in class 13, above the freed 5000-byte block in
    // class 12.
    uint32_t rest = H(g_pstMemPtInfo[2].uwStart)->uwSize;
    EXPECT_EQ(st.uwMaxFreeBlk, std::max(rest, HdrOf(big)->uwSize));
    CheckPartition(2);
}

TEST_F(FscMemTest, UncachedBlocksNeedTheMmuHook)
{
    // While g_pfnMemStateSet is null, both uncached calls refuse before doing anything else.
    EXPECT_EQ(KRX_MemUncacheAlloc(100, 12), nullptr);
    EXPECT_EQ(LastKernelError(), OS_ERRNO_MEM_UNCACHE_NOT_SUPPORT);
    void *p = KRX_MemAlloc(0, 0, 64);
    EXPECT_EQ(KRX_MemUncacheFree(p), OS_ERRNO_MEM_UNCACHE_NOT_SUPPORT);

    // Static, so that the lambda below can write to it without a capture and still convert to a
    // function pointer.
    static std::vector<std::vector<uint32_t>> calls;
    g_pfnMemStateSet = [](uint32_t addr, uint32_t size, uint32_t attr) -> uint32_t {
        calls.push_back({addr, size, attr});
        return 0;
    };
    g_uwMemCachedAttr = 0x83;
    g_uwMemUncachedAttr = 0x43;
    void *u = KRX_MemUncacheAlloc(5000, 12);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(A(u) % 4096, 0u);
    // The flag in the header marks the block as uncached; an ordinary allocation has 0 there.
    EXPECT_EQ(HdrOf(u)->ucFlag, 0xff);
    ASSERT_EQ(calls.size(), 1u);
    // The attribute is changed for whole 4096-byte pages, so 5000 bytes become 8192 and the block
    // shares no page with cached data.
    EXPECT_EQ(calls[0], (std::vector<uint32_t>{A(u), 8192, 0x43}));
    EXPECT_EQ(KRX_MemFree(0, u), OS_ERRNO_MEM_ATTR_INVALID) << "uncached blocks go back through their own call";
    EXPECT_EQ(KRX_MemUncacheFree(p), OS_ERRNO_MEM_ATTR_INVALID) << "not an uncached block";
    // Power 11 would align to 2048 bytes, less than a page.
    EXPECT_EQ(KRX_MemUncacheAlloc(100, 11), nullptr);
    EXPECT_EQ(KRX_MemUncacheFree(u), 0u);
    ASSERT_EQ(calls.size(), 2u);
    // The free sets the same 8192 bytes back to the cached attribute, so the memory can serve
    // ordinary allocations again.
    EXPECT_EQ(calls[1], (std::vector<uint32_t>{A(u), 8192, 0x83}));
    EXPECT_EQ(KRX_MemFree(0, p), 0u);
    EXPECT_EQ(CheckPartition(0), 1u);

    CreateUserPt(2, 4096);
    void *q = KRX_MemAlloc(0, 2, 16);
    // Uncached blocks come from partition 0, so a block of another partition gets its own code.
    EXPECT_EQ(KRX_MemUncacheFree(q), OS_ERRNO_MEM_UNCACHE_NOT_PT0);
    // The pointer is global and would otherwise still be set for tests that run later in the
    // process.
    g_pfnMemStateSet = nullptr;
}

TEST(FscMemNoInitTest, CallsBeforeInitFailCleanly)
{
    // Not even the number of partitions is registered here; the second call below comes after
    // registering but before the area is initialised.
    EXPECT_EQ(KRX_MemAlloc(0, 0, 16), nullptr);
    KrxMemModInfo info = {10};
    ASSERT_EQ(osFscMemRegister(&info), 0u);
    EXPECT_EQ(KRX_MemAlloc(0, 0, 16), nullptr);
    MemPtState st;
    EXPECT_EQ(KRX_MemPtStateGet(0, &st), OS_ERRNO_MEM_NO_USE);
    uint32_t word = 0x1234;
    // The word before this pointer is 0x1234, which free would take for a header address. It lies
    // in no partition and has to be refused without being followed.
    EXPECT_EQ(KRX_MemFree(0, &(&word)[1]), OS_ERRNO_MEM_FREE_SH_DAMAGED);
    // The early exits above must release the lock as often as they take it.
    EXPECT_EQ(g_fake.lockDepth, 0);
}

}  // namespace
