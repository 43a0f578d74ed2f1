// Body: x87/RegtToPolMQSIA32_RegisterReuse.inc (MQS_REGISTER_REUSE), shared with RegtToPolMQSIA32_1_Double and RegtToPolMQSIA32_2_Single.
#include "x87/AsmEntry.inc"
#include "x87/RegtToPolMQSIA32_RegisterReuse.inc"

        MQS_REGISTER_REUSE RegtToPolMQSIA32_1_Extended, tbyte, 16

        .section .note.GNU-stack,"",@progbits
