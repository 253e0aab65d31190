// A ring of whole data samples of one record type: the newest overwrites
// the oldest once it is full. The oldest sits at (write - count) modulo the
// capacity; taking it out lowers the count, putting it back (a post that
// failed) raises it again. Not locked: its owner guards it.
#pragma once

#include <cstddef>
#include <vector>

namespace HwLink {

template <class Sample>
class VRXSampleRing {
public:
    explicit VRXSampleRing(size_t capacity) : _samples(capacity ? capacity : 1) {}

    size_t capacity() const { return _samples.size(); }
    size_t count() const { return _count; }
    bool empty() const { return _count == 0; }

    void Push(const Sample& sample)
    {
        _samples[_write] = sample;
        _write = (_write + 1) % _samples.size();
        if (_count < _samples.size())
            ++_count;
    }
    // The oldest sample, taken out; null when there is none. It stays where
    // it is until the ring wraps around to it.
    Sample* TakeOldest()
    {
        if (_count == 0)
            return nullptr;
        Sample* oldest = &_samples[(_write + _samples.size() - _count) % _samples.size()];
        --_count;
        return oldest;
    }
    // The sample taken last is the oldest again.
    void PutBackOldest()
    {
        if (_count < _samples.size())
            ++_count;
    }
    void Clear()
    {
        _write = 0;
        _count = 0;
    }

private:
    std::vector<Sample> _samples;
    size_t _write = 0;
    size_t _count = 0;
};

} // namespace HwLink
