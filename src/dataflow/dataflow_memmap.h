// Register bases the dataflow writes itself (path selection and the few
// subsystem words of the default configuration). Only the dataflow's .cpp
// files include this header.
#pragma once

#define DF_ISPSS_CTRL_BASE 0xE8420000u
#define DF_FE_TOP_1_BASE 0xE844D000u
#define DF_FE_TOP_2_BASE 0xE84AD000u
#define DF_BE_1_BASE 0xE846B000u
#define DF_BE_2_BASE 0xE84CB000u
#define DF_ISP_SMMU_BASE 0xE8406000u
#define DF_ISPCORE_CTRL_BASE 0xE8583000u
// Stream-router error status of the interrupt block: raw (read) and clear
// (write one) words.
#define DF_SR_ERR_RAW_REG 0xE8425084u
#define DF_SR_ERR_CLR_REG 0xE842508Cu
