// The algorithm side of a request: its front-end and back-end environments
// (pipes, stripes, sizes), its flow, the manager's preparation, the raw
// create and raw process messages, and the module settings the manager
// writes into the blob's table after a reprocess.
#pragma once
#include <cstdint>

#include "dataflow/dataflow.h"

// Size of a request's input settings buffer as it is invalidated and wrapped.
#define METADATA_BUFFER_SIZE 614400u

int dataflow_config_algo(dataflow_blob_t *blob);

// The one-stripe back-end environment of a frame taken by back end `be_idx`
// (0 or 1): no overlaps, the width in that back end's slot (its blocks read
// their own slot), the other slot 0.
void df_single_be_stripe(algo_stripe_t *st, uint32_t be_idx, uint32_t width, uint32_t full_w, uint32_t full_h);
