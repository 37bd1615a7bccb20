-- Amounts arrive in cents from the shop application.
with payments as (
    select * from {{ source('shop_app', 'payments') }}
)

select
    id as payment_id,
    order_id,
    payment_method,
    amount_cents / 100.0 as amount,
    paid_on
from payments
