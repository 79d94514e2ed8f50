// Where the platform layer's hardware and fixed memory areas are. Private to
// src/platform: only its .cpp files include it, public headers never do. A
// block's register offsets stay in the driver file that owns the block; what
// is here locates it (base, interrupt line) or is a single register reached
// directly.
#pragma once

// ---- register blocks and their interrupt lines ----------------------------------------------

#define WDT_BASE             0xE8580000u   // watchdog, SP805 type

#define DUAL_TIMER_BASE      0xE8581000u   // dual timer, SP804 layout
#define TIMER1_BASE          DUAL_TIMER_BASE
#define TIMER2_BASE          (DUAL_TIMER_BASE + 0x20u)
#define SYS_TIMER_INT1_LVL   54u           // timer 1: the RTOS tick
#define SYS_TIMER_INT2_LVL   53u           // timer 2: the watchdog kick

#define UART_BASE            0xFFF32000u   // console UART, PL011 type
#define UART_IRQ             58u           // its receive interrupt

#define SMMU_BASE            0xE8406000u   // the ISP subsystem's SMMU

#define GIC_BASE             0xE82B0000u   // SCU, distributor at +0x1000, CPU interface at +0x2000

// ---- single registers --------------------------------------------------------------------------

// System counter: a 19.2 MHz and a 1.92 MHz free-running 64-bit count.
#define SYS_COUNTER_BASE     0xFFF09000u
#define SYS_COUNTER_FAST_LO  (SYS_COUNTER_BASE + 0x0u)
#define SYS_COUNTER_FAST_HI  (SYS_COUNTER_BASE + 0x4u)
#define SYS_COUNTER_SLOW_LO  (SYS_COUNTER_BASE + 0x8u)
#define SYS_COUNTER_SLOW_HI  (SYS_COUNTER_BASE + 0xCu)

// System controller words: the 32768 Hz counter and the application
// processor's answers on UART ownership and the watchdog.
#define SYSCTRL_BASE           0xFFF0A000u
#define COUNTER_32K_LO         (SYSCTRL_BASE + 0x534u)
#define COUNTER_32K_HI         (SYSCTRL_BASE + 0x538u)
#define SYSCTRL_UART_OWNER_REG (SYSCTRL_BASE + 0x32Cu)   // bits 20-23; 15 = another core
#define SYSCTRL_WATCHDOG_REG   (SYSCTRL_BASE + 0x33Cu)   // bit 6: the watchdog may run

// Interrupt group registers 0 to 2 of the distributor, set before the MMU is on.
#define GICD_IGROUPR0        (GIC_BASE + 0x1080u)

// The UART's data register, into which the MMU switch-on writes a progress
// letter before each of its steps.
#define BOOT_PROGRESS_REG    (UART_BASE + 0x00u)

// ---- fixed memory areas --------------------------------------------------------------------------

// Parameter block shared with the application processor ("ISP_SHARED_MEM").
#define ISP_SHARE_PARA_ADDR  0xC20C0000u
#define ISP_SHARE_PARA_SIZE  0x1000u

// Black box ("ISP_MEM_RDR"): header, then the rings (addresses and sizes
// include each ring's header).
#define RDR_AREA_ADDR        0xC2070000u
#define RDR_AREA_SIZE        0x40000u
#define RDR_TRACE_ADDR       0xC2070800u
#define RDR_TRACE_SIZE       0x20000u
#define RDR_LAST_WORD_ADDR   0xC2090800u
#define RDR_LAST_WORD_SIZE   0x2000u
#define RDR_STAT_3A_ADDR     0xC2092800u
#define RDR_STAT_3A_SIZE     0x8000u
#define RDR_IRQ_STAT_ADDR    0xC209A800u
#define RDR_IRQ_STAT_SIZE    0x8000u
#define RDR_CVDR_ADDR        0xC20A2800u
#define RDR_CVDR_SIZE        0x8000u

// The RTOS trace area ("trace:cda") written back by the exception hook.
#define RTOS_TRACE_AREA_ADDR 0xC16F8000u
#define RTOS_TRACE_AREA_SIZE 0x8000u

// Translation tables of the ISP IOMMU, and the pages the SMMU writes a
// faulting read or write to.
#define ISPMMU_TABLE_BASE    0x34A78000u
#define ISPMMU_TABLE_SIZE    0x400000u
#define SMMU_ERR_RD_ADDR     0x34DFE000u
#define SMMU_ERR_WR_ADDR     0x34DFE800u

// Bootware region the block self-test copies from.
#define DBG_BOOTWARE_ADDR    0xFFFF0000u

// ISP interrupt block: eight groups of {enable, raw, status, clear, set}.
#define ISP_IRQ_BASE         0xE8425000u
#define ISP_IRQ_GROUP_STRIDE 0x20u
