// Everything a module sees of the host.
#ifndef QUILLMERE_MODULE_HOST_HOST_H_
#define QUILLMERE_MODULE_HOST_HOST_H_

#include "module/host/catalogue.h"
#include "module/host/clock.h"
#include "module/host/editor.h"
#include "module/host/frame.h"
#include "module/host/input.h"
#include "module/host/module_record.h"
#include "module/host/output.h"
#include "module/host/records.h"
#include "module/host/text.h"
#include "module/host/users.h"

#endif  // QUILLMERE_MODULE_HOST_HOST_H_
