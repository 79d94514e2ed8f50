@ Relocations of one and two bytes in the last bytes of their sections,
@ each section holding nothing after its slot.
  .syntax unified
  .section .tail_abs8, "a"
  .global lp_tail_abs8
  .type lp_tail_abs8, %object
lp_tail_abs8:
  .reloc lp_tail_abs8, R_ARM_ABS8, lp_small_ext
  .byte 0xfe
  .section .tail_abs16, "a"
  .global lp_tail_abs16
  .type lp_tail_abs16, %object
lp_tail_abs16:
  .reloc lp_tail_abs16, R_ARM_ABS16, lp_small_ext
  .short 0x0005
  .section .tail_abs5, "ax"
  .thumb
  .global lp_tail_abs5
  .type lp_tail_abs5, %object
lp_tail_abs5:
  .reloc lp_tail_abs5, R_ARM_THM_ABS5, lp_small_ext
  .short 0x6848
  .section .tail_j11, "ax"
  .global lp_tail_j11
  .type lp_tail_j11, %object
lp_tail_j11:
  .short 0xbf00
  .reloc . , R_ARM_THM_JUMP11, lp_tail_j11
  .short 0xe7fe
  .section .tail_j8, "ax"
  .global lp_tail_j8
  .type lp_tail_j8, %object
lp_tail_j8:
  .short 0xbf00
  .reloc . , R_ARM_THM_JUMP8, lp_tail_j8
  .short 0xd0fe
