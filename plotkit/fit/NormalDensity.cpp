/*
 * Evaluates the normal density for float and double through one shared template over Boost.Math,
 * whose headers stay confined to this source file.
 */
#include "fit/FitNumbers.h"

#include <boost/math/distributions/normal.hpp>

namespace PlotKit {

namespace {

// Report bad arguments as NaN instead of throwing: callers check the result.
using Quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

template <typename T>
T density(T x, T mean, T sigma)
{
    // Checked before the distribution is built, since the quiet policy would not report a bad
    // argument. Writing !(sigma > 0) turns away zero and negative values: a sigma of 0 gives NaN.
    if (!AllFinite(x, mean, sigma) || !(sigma > 0))
        return std::numeric_limits<T>::quiet_NaN();
    const boost::math::normal_distribution<T, Quiet> normal(mean, sigma);
    return boost::math::pdf(normal, x);
}

} // namespace

float NormalDensity(float x, float mean, float sigma)
{
    return density(x, mean, sigma);
}

double NormalDensity(double x, double mean, double sigma)
{
    return density(x, mean, sigma);
}

} // namespace PlotKit
