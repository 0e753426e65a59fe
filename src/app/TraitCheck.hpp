#ifndef VARSK_APP_TRAITCHECK_HPP
#define VARSK_APP_TRAITCHECK_HPP

// The start-up check that every trait whose values are read is computed, and computed before
// it is read: a trait is computed only when the SimulatorConfig lists it, in the order listed,
// so a missing or late line would otherwise end the run after generation 0.

#include "core/Configurable.hpp"
#include "sim/SimulatorConfig.hpp"

/// Throws, naming the object, the trait and the quantitative_trait line to add or move, when
/// the demography, a listed trait or a reporter reads the values of a trait that the run does
/// not compute before it. objects: every declared object, to tell a missing line from an
/// undeclared trait.
void check_quantitative_traits_computed(const SimulatorConfig& config,
                                        const ConfigurablePtrs& objects);

#endif
