# Online services: OpenSSL's TLS library for https (libcrypto comes with the core).
find_package(OpenSSL REQUIRED COMPONENTS SSL Crypto)
target_link_libraries(Engine PRIVATE OpenSSL::SSL)
