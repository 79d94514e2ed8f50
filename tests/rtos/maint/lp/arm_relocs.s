@ One slot per relocation type the loader handles, each with a known
@ addend in place; the test computes what each slot must hold after the load.
  .syntax unified
  .arm
  .text
s_none:     .reloc s_none, R_ARM_NONE, lp_arm_ext
            .word 0x11111111
s_pc24:     .reloc s_pc24, R_ARM_PC24, arm_near
            .word 0xeafffffe
s_abs32:    .reloc s_abs32, R_ARM_ABS32, lp_arm_ext
            .word 0x00000010
s_rel32:    .reloc s_rel32, R_ARM_REL32, lp_arm_ext
            .word 0x00000004
s_abs16:    .reloc s_abs16, R_ARM_ABS16, lp_small_ext
            .word 0xabcd0005
s_abs12:    .reloc s_abs12, R_ARM_ABS12, lp_small_ext
            .word 0xe5900004
s_thm_abs5: .reloc s_thm_abs5, R_ARM_THM_ABS5, lp_small_ext
            .short 0x6848
            .short 0
s_abs8:     .reloc s_abs8, R_ARM_ABS8, lp_small_ext
            .word 0x000000fe
s_thm_call: .reloc s_thm_call, R_ARM_THM_CALL, arm_near
            .short 0xf7ff, 0xfffe
s_call:     .reloc s_call, R_ARM_CALL, arm_near
            .word 0xebfffffe
s_jump24:   .reloc s_jump24, R_ARM_JUMP24, arm_near
            .word 0xeafffffe
s_thm_j24:  .reloc s_thm_j24, R_ARM_THM_JUMP24, arm_near
            .short 0xf7ff, 0xbffe
s_v4bx:     .reloc s_v4bx, R_ARM_V4BX, lp_arm_ext
            .word 0xe12fff1e
s_prel31:   .reloc s_prel31, R_ARM_PREL31, lp_arm_ext
            .word 0x00000008
s_movw:     .reloc s_movw, R_ARM_MOVW_ABS_NC, lp_arm_ext
            .word 0xe3000004
s_movt:     .reloc s_movt, R_ARM_MOVT_ABS, lp_arm_ext
            .word 0xe3400000
s_movw_p:   .reloc s_movw_p, R_ARM_MOVW_PREL_NC, lp_arm_ext
            .word 0xe3000000
s_movt_p:   .reloc s_movt_p, R_ARM_MOVT_PREL, lp_arm_ext
            .word 0xe3400000
s_tmovw:    .reloc s_tmovw, R_ARM_THM_MOVW_ABS_NC, lp_arm_ext
            .short 0xf240, 0x0000
s_tmovt:    .reloc s_tmovt, R_ARM_THM_MOVT_ABS, lp_arm_ext
            .short 0xf2c0, 0x0000
s_tmovw_p:  .reloc s_tmovw_p, R_ARM_THM_MOVW_PREL_NC, lp_arm_ext
            .short 0xf240, 0x0000
s_tmovt_p:  .reloc s_tmovt_p, R_ARM_THM_MOVT_PREL, lp_arm_ext
            .short 0xf2c0, 0x0000
s_movw_b:   .reloc s_movw_b, R_ARM_MOVW_BREL_NC, lp_arm_ext
            .word 0xe3000000
s_movt_b:   .reloc s_movt_b, R_ARM_MOVT_BREL, lp_arm_ext
            .word 0xe3400000
s_movw_b2:  .reloc s_movw_b2, R_ARM_MOVW_BREL, lp_small_ext
            .word 0xe3000000
s_tmovw_b:  .reloc s_tmovw_b, R_ARM_THM_MOVW_BREL_NC, lp_arm_ext
            .short 0xf240, 0x0000
s_tmovt_b:  .reloc s_tmovt_b, R_ARM_THM_MOVT_BREL, lp_arm_ext
            .short 0xf2c0, 0x0000
s_tmovw_b2: .reloc s_tmovw_b2, R_ARM_THM_MOVW_BREL, lp_small_ext
            .short 0xf240, 0x0000
s_jump11:   .reloc s_jump11, R_ARM_THM_JUMP11, arm_near
            .short 0xe7fe
            .short 0
s_jump8:    .reloc s_jump8, R_ARM_THM_JUMP8, arm_near
            .short 0xd0fe
            .short 0
s_xpc22:    .reloc s_xpc22, R_ARM_THM_XPC22, lp_arm_ext
            .word 0x22222222
  .global arm_near
  .type arm_near, %function
arm_near:
  bx lr
  .global lp_arm_func
  .type lp_arm_func, %function
lp_arm_func:
  mov r0, #7
  bx lr
  .size lp_arm_func, . - lp_arm_func
  .thumb
  .global lp_thumb_func
  .type lp_thumb_func, %function
  .thumb_func
lp_thumb_func:
  movs r0, #9
  bx lr
  .size lp_thumb_func, . - lp_thumb_func
