// ruvgif.info: what the command's info --json says about a file.
#ifndef RUVGIF_PYTHON_INFO_H
#define RUVGIF_PYTHON_INFO_H

#include <pybind11/pybind11.h>

#include "reader.h"

namespace ruvgif_python {

pybind11::dict Info(const pybind11::handle &source, Limit limit);

}  // namespace ruvgif_python

#endif
