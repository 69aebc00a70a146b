// A socket descriptor closed when it goes out of scope.
#pragma once

#include <unistd.h>

// Owns the descriptor it is given; copying is deleted so that two handles cannot close the same
// one.
class CKoSocketHandle {
public:
    explicit CKoSocketHandle(int descriptor = -1) : m_nSocket(descriptor) {}
    ~CKoSocketHandle() { Close(); }
    CKoSocketHandle(const CKoSocketHandle&) = delete;
    CKoSocketHandle& operator=(const CKoSocketHandle&) = delete;

    bool IsOpen() const { return m_nSocket >= 0; }
    int Get() const { return m_nSocket; }
    void Close()
    {
        if (m_nSocket >= 0) {
            ::close(m_nSocket);
            // The destructor calls Close again: -1 keeps it from closing a number the system may
            // have reused.
            m_nSocket = -1;
        }
    }

private:
    int m_nSocket;
};
