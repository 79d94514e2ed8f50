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
