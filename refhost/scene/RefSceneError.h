// The two ways building or editing a scene fails: bad input, named by its key
// path, and a failure of the host or a module.
#pragma once

#include <stdexcept>

// Bad input: the message names the key path at fault
// ("objects[2].params.fDensty: unknown parameter of Clouds").
class RefSceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure of the host or a module while building a scene (a missing module, a
// class the module does not make, a block of another size than the table's).
class RefHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
