// Stand-in for the port, algorithm and static configuration of a request
// until those modules land: every step succeeds and leaves the blob's table
// as the build cleared it.
#include "dataflow/df_request.h"

int dataflow_set_fe_port(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_set_be_port(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_set_fe_raw_to_use(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_config_fbcraw(dataflow_blob_t *blob, df_priv_t *priv) { return blob != nullptr && priv != nullptr ? 0 : -1; }
int dataflow_config_fbdraw(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_config_fbcdyuv(dataflow_blob_t *blob, uint32_t be_idx) { return blob != nullptr && be_idx < 2 ? 0 : -1; }
int dataflow_config_external_buffer(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_config_internal_buffer(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_config_algo(dataflow_blob_t *blob) { return blob != nullptr ? 0 : -1; }
int dataflow_static_config_all(dataflow_t *df, const req_request_t *req, dataflow_blob_t *blob)
{
    return df != nullptr && req != nullptr && blob != nullptr ? 0 : -1;
}
int dataflow_static_config_fd(df_priv_t *priv, const req_request_t *req, dataflow_blob_t *blob)
{
    return priv != nullptr && req != nullptr && blob != nullptr ? 0 : -1;
}
