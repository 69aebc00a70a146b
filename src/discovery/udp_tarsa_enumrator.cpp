// The enumerator: one record per device address found by the finder.
#include "discovery/udp_tarsa_enumrator.h"

#include <cstring>
#include <new>

#include "foundation/no_throw.h"

bool KoCreateTarsaEnumrator(IKoTarsaDeviceEnumrator** enumerator)
{
    return CKoUDPTarsaEnumrator::CreateInstance(enumerator);
}

bool CKoUDPTarsaEnumrator::CreateInstance(IKoTarsaDeviceEnumrator** enumerator)
{
    if (enumerator == nullptr) {
        return false;
    }
    // The finder's members allocate: an exhausted host gets no enumerator.
    CKoUDPTarsaEnumrator* object =
        KoCallNoThrow<CKoUDPTarsaEnumrator*>(nullptr, [] { return new CKoUDPTarsaEnumrator(); });
    // Every object that leaves this function has its finder, so the other methods use m_pFinder
    // without a test. When _Init fails or throws, the release must leave object null, as that
    // pointer is what the caller receives.
    if (object != nullptr && !KoCallNoThrow(false, [&] { return object->_Init(); })) {
        KoSafeRelease(&object);
    }
    *enumerator = object;
    return *enumerator != nullptr;
}

bool CKoUDPTarsaEnumrator::_Init() { return CKoUDPDeviceFinder::CreateInstance(m_pFinder.Put()); }

CKoUDPTarsaEnumrator::~CKoUDPTarsaEnumrator() = default;

void CKoUDPTarsaEnumrator::SetCardQuery(KoCardQuery query) { m_pFinder->SetCardQuery(std::move(query)); }

void CKoUDPTarsaEnumrator::EnumTarsaDevice()
{
    // The finder reports back through OnFindNewDevice, which appends to this list. Records left
    // from an earlier search would make newer replies from the same addresses be dropped.
    m_vecDevices.clear();
    m_pFinder->SearchDevice(this);
}

int CKoUDPTarsaEnumrator::GetDeviceCount() { return static_cast<int>(m_vecDevices.size()); }

bool CKoUDPTarsaEnumrator::GetDeviceInfo(int index, SKoNLTarsaDeviceInfoEx& info)
{
    // With three records, 0 to 2 are valid; -1 and 3 return false and leave info as it was.
    // Negatives must be refused before the cast to size_t.
    if (index < 0 || index >= GetDeviceCount()) {
        return false;
    }
    info = m_vecDevices[static_cast<size_t>(index)];
    return true;
}

void CKoUDPTarsaEnumrator::Clear() { m_vecDevices.clear(); }

void CKoUDPTarsaEnumrator::OnBeginSearch() {}

void CKoUDPTarsaEnumrator::OnEndSearch(unsigned int /*status*/) {}

void CKoUDPTarsaEnumrator::OnFindNewDevice(SKoNLTarsaDeviceInfoEx* info)
{
    if (info == nullptr) {
        return;
    }
    for (SKoNLTarsaDeviceInfoEx const& known : m_vecDevices) {
        // The size bound keeps the comparison inside szIP even when an address fills it without a
        // terminator.
        if (std::strncmp(known.szIP, info->szIP, sizeof(known.szIP)) == 0) {
            return;  // one record per address: the first reply stays
        }
    }
    // The flag goes on the stored copy, so the finder's own record is not changed.
    m_vecDevices.push_back(*info);
    m_vecDevices.back().nFound = 1;
}
