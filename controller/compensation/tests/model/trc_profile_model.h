// Random compensated profiles, prepared block by block and checked by an
// independent model of the offset curves: every tool-centre point a corner
// puts on an element's offset must lie on that offset (the offset line, the
// offset circle, the offset ellipse with both semi-axes moved by the nose
// radius, the parabola through the offset ends on the same axis line), an
// intersection corner must be the crossing at the corner and not one further
// round, and a refused corner must be one whose geometry has no answer.
//
// Used by the property test (figures asserted) and by the benchmark (the
// same runner timed). The model computes its own distances and crossings by
// sampling and refining; it shares no geometry code with compensation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace trc_model {

enum class Family {
  Ellipse,     // ellipses between lines and arcs, and ellipse after ellipse
  Parabola,    // parabolas between lines and arcs, with parabolas and ellipses
  LineArc,     // lines and arcs only
  SideChange,  // all four kinds with G41/G42 changes between them
};

struct Figures {
  int profiles = 0;
  int fitted = 0;   // prepared to the end without an alarm
  int refused = 0;  // stopped by a compensation alarm
  // Refusals the geometry calls for (an interference, a too small arc or
  // semi-axis, offset curves that do not meet) and those where the offset
  // curves do meet at the corner: the solver failed.
  int refused_geometric = 0;
  int refused_solver = 0;
  int corners = 0;     // corners emitted (accepted or refused by the emitter)
  int joins = 0;       // of them, joins within 1e-5 of a straight continuation
  int points = 0;      // tool-centre points checked against an offset curve
  int off_curve = 0;   // more than 2 units off the offset curve
  int off_branch = 0;  // on both curves but a crossing away from the corner
  int transitions = 0; // side-change points beside the corner on one offset only
  double worst_off = 0.0;            // units, of all checked points
  double worst_true_ellipse = 0.0;   // units from the true offset of an ellipse
  double worst_true_parabola = 0.0;  // units from the true offset of a parabola
  std::map<unsigned, int> refusals;  // by alarm number
  std::map<unsigned, int> solver_refusals;
  // The first programs of each fault, with what was wrong.
  std::vector<std::string> examples;
};

// Runs count profiles of one family from the seed. keep_examples bounds the
// programs kept in Figures::examples.
Figures run(Family family, int count, uint32_t seed, int keep_examples = 8);

// One program (its lines, the nose radius in units) run the same way, with
// every corner it emitted, the distances of its points from their offsets
// and the alarm it stopped at: for reading a failing example.
std::string explain(const std::vector<std::string>& lines, double r);

// The figures as one line of text.
std::string summary(const char* name, const Figures& f);

}  // namespace trc_model
