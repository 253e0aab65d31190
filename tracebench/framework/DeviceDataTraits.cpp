/*
 * Makes the sample records known to Qt's meta type system, so that queued signals can carry them
 * across threads.
 */
#include "framework/DeviceDataTraits.h"

namespace Tracebench {

namespace {

template <class T>
void registerRecord()
{
    qRegisterMetaType<T>();
    // A queued connection looks its argument up by the text in the signal, e.g. "Q77Data", while
    // the type itself is HwLink::Q77Data, so the short name needs an entry too.
    qRegisterMetaType<T>(DeviceDataTraits<T>::layout.typeName);
}

} // namespace

void RegisterDeviceDataMetaTypes()
{
    registerRecord<K88SData>();
    registerRecord<Q77Data>();
    registerRecord<Q99Data>();
    registerRecord<K27Data>();
    registerRecord<T73Data>();
    registerRecord<V17::VRX_DataV17>();
    registerRecord<J61::VRX_DataJ61>();
    registerRecord<Q91::VRX_DataQ91>();
    registerRecord<QZ5::VRX_DataQZ5>();
    registerRecord<K14::VRX_DataK14>();
    registerRecord<V43::VRX_DataV43>();
    registerRecord<J31::VRX_DataJ31>();
    registerRecord<Q45::VRX_DataQ45>();
    registerRecord<Q12::VRX_DataQ12>();
    registerRecord<Q46::VRX_DataQ46>();
}

} // namespace Tracebench
