-- Every dated event of a customer, orders and payments alike.
select
    o.customer_id,
    o.ordered_on as happened_on,
    'order' as activity,
    o.order_id
from {{ ref('stg_orders') }} as o

union all

select
    o.customer_id,
    pay.paid_on as happened_on,
    'payment' as activity,
    pay.order_id
from {{ ref('stg_payments') }} as pay
join {{ ref('stg_orders') }} as o on o.order_id = pay.order_id
