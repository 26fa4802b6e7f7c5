// The management library's records: the record types of its interface and
// the field offsets and helpers to read and write them.
#pragma once

#include "platform/records/tavi_records.h"
#include "platform/tavi/tavi.h"
