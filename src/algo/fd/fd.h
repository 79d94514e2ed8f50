// The face-detection module (fd, id 1, group ALGO_FD): keeps the latest face
// list of extended command 98 and the geometry of algorithm message 13, and
// each frame publishes the faces in instance 0's shared table as tbl_fd. Its
// operation record is algo_ops_fd; fd_get_msg is declared in
// algo/algo_services.h.
#pragma once
#include <cstdint>

#include "algo/algo_types.h"
#include "algo/fd/fd_convert.h"

int fd_convert_win_info_result(algo_handle_t *handle, algo_pt_fd_t *tbl_fd);
