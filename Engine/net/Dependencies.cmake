# Networking: HMAC, MD5 and Diffie-Hellman of the packet authentication (OpenSSL's crypto library).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(Engine PRIVATE OpenSSL::Crypto)
