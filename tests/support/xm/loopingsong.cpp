/*
 * Fills a module in memory; channels is set before the patterns are added because addPattern sizes
 * their cells from it.
 */
#include "loopingsong.h"

namespace xmw {

module loopingSong() {
    module m;
    m.channels = 2;
    m.speed = 6;
    m.tempo = 125;
    m.orders = {0, 1, 0};
    m.restart = 1;
    m.addPattern(16).at(0, 0) = {49, 1, 0, 0, 0};
    m.addPattern(8).at(0, 1) = {61, 1, 0, 0, 0};
    sample s = sineSample(2000, 100);
    s.loop = loopKind::forward;
    s.loopLength = 2000;
    m.addInstrument(s);
    return m;
}

} // namespace xmw
