/* The reference server's one procedure besides the null procedure that
   rpcgen's dispatcher answers itself. */
#include "nullbench.h"

int* ping_1_svc(void* argument, struct svc_req* request)
{
    static int result;
    (void)argument;
    (void)request;
    result = 1;
    return &result;
}
